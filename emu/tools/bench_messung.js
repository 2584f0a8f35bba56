'use strict';
// Measurement (not a test): the bench's speed, with and without idle-pass
// skipping, and the documentation's pictures of a bench run (plain lines and the
// panel as an 80-column terminal shows it). Three runs of 3 s of device time
// one after the other, so that they do not slow each other down.
//   node emu/tools/bench_messung.js     (FW_ELF selects the image; MESS_DIR: blocks for docs/)
const path = require('path');
const { spawnSync } = require('child_process');
const { Bildschirm } = require('../lib/bildschirm');
const { Messblock } = require('./messblock');

const BENCH = path.join(__dirname, '../bench.js');
const TIME = '3';

function run(args, env = {}) {
  const r = spawnSync(process.execPath, [BENCH, '--time', TIME, ...args], {
    encoding: 'utf8',
    env: { ...process.env, ...env },
    maxBuffer: 64 << 20,
  });
  if (r.status !== 0) throw new Error(`bench ${args.join(' ')} failed:\n${r.stderr}`);
  return r.stdout;
}
// "start phase 0.085x real time, 12.8 M cycles/s, after it 0.5x real time, 75.0 M cycles/s"
function speeds(out) {
  const m = /start phase ([0-9.]+)x real time, ([0-9.]+) M cycles\/s, after it ([0-9.]+)x real time, ([0-9.]+) M cycles\/s/.exec(out);
  if (!m) throw new Error(`no speed line in:\n${out}`);
  return { start: [Number(m[1]), Number(m[2])], after: [Number(m[3]), Number(m[4])] };
}

const plain = run(['--plain']);
const exact = run(['--plain', '--exact']);
const panel = run(['--panel'], { COLUMNS: '80' });
const p = speeds(plain);
const e = speeds(exact);
const fmt = ([x, m]) => `${x.toFixed(3)}x real time, ${m.toFixed(1)} M cycles/s`;
console.log(`bench, ${TIME} s of device time, 1 kHz:`);
console.log(`  default: start phase ${fmt(p.start)}, after it ${fmt(p.after)}`);
console.log(`  --exact: start phase ${fmt(e.start)}, after it ${fmt(e.after)}`);
const factor = p.after[1] / e.after[1];
console.log(`  --exact after the start phase: ${factor.toFixed(1)} times slower`);

new Messblock('bench', { header: ['Bench run (1 kHz, 3 s)', 'Start phase (to 2 s)', 'After it'] })
  .row('default (idle passes skipped after the start phase)', fmt(p.start), fmt(p.after))
  .row('`--exact`', fmt(e.start), `${fmt(e.after)} (${factor.toFixed(1)} times slower)`)
  .write();

const fence = (text) => '```\n' + text.replace(/\n+$/, '') + '\n```\n';
const screen = new Bildschirm(80, 40).write(panel).text().replace(/^\n+/, '');
const blocks = [
  ['bench-panel', `\`scripts/bench.sh --time ${TIME}\` in an 80-column terminal, at its end:\n\n${fence(screen)}`],
  ['bench-plain', `\`scripts/bench.sh --time ${TIME} --plain\`:\n\n${fence(plain)}`],
];
if (process.env.MESS_DIR) {
  const fs = require('fs');
  for (const [name, text] of blocks) fs.writeFileSync(path.join(process.env.MESS_DIR, `${name}.md`), text);
}
