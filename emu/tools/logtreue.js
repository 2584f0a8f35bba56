#!/usr/bin/env node
'use strict';
// Does the host program's log hold exactly the lines the board sent? Runs the
// bench (real image, 1 kHz, serial port as a pseudo-terminal) for a given
// device time, logs it with host/zaehler.py over the terminal, and compares
// the CSV's texts with every line the emulated UART put on the wire (the
// bench prints each one). The log starts when the logger has opened the
// port, so lines before that are not expected; from its first line on, every
// line must be there, in order, unchanged, up to the last one sent.
//
//   node emu/tools/logtreue.js [--minutes M] [--strap 15=low] [--gate TICKS] [--wire]
//
// --gate shortens the gate (F1_messzeit) for a higher line rate; the display
// is then left out (lcd_vorhanden = 0). The emulated board runs below real
// time, so its lines come slower than the board's; --wire puts lines of
// result shape ("1.000123 kHz", 14 bytes with CR LF) back to back into the
// same kind of terminal at exactly 115200 baud for M minutes of wall time:
// 823 lines/s, the most the line can carry. Prints the figures and a GOAL
// line; exits 1 on a mismatch.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');

const BENCH = path.join(__dirname, '../bench.js');
const ZAEHLER = path.join(__dirname, '../../host/zaehler.py');

function args(argv) {
  const o = { minutes: 1, straps: [], gate: null, wire: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--minutes') o.minutes = Number(argv[++i]);
    else if (a === '--strap') o.straps.push(argv[++i]);
    else if (a === '--gate') o.gate = Number(argv[++i]);
    else if (a === '--wire') o.wire = true;
    else {
      process.stderr.write(`logtreue: unknown option ${a}\nusage: logtreue.js [--minutes M] [--strap 15=low] [--gate TICKS]\n`);
      process.exit(2);
    }
  }
  if (!(o.minutes > 0)) process.exit(2);
  return o;
}

// Lines at the full rate of the line into a terminal of the bridge.
async function wire(o, link) {
  const { PtyBridge } = require('../lib/pty');
  const listeners = [];
  const uart0 = { onByte: (fn) => listeners.push(fn) && (() => {}), send: () => {} };
  const bridge = new PtyBridge({ uart0 }, { link });
  await bridge.start();
  const sent = [];
  let pending = Buffer.alloc(0);
  let bytes = 0;
  await new Promise((r) => setTimeout(r, 1500)); // the logger opens the port
  const t1 = Date.now();
  const end = t1 + o.minutes * 60e3;
  let t2 = t1;
  await new Promise((resolve) => {
    const tick = setInterval(() => {
      const due = Math.floor(((Date.now() - t1) / 1000) * 11520); // 10 bits a byte
      while (bytes < due) {
        if (!pending.length) {
          const text = `${(1 + (sent.length % 1000000) / 1e6).toFixed(6)} kHz`;
          sent.push(text);
          pending = Buffer.from(`${text}\r\n`);
        }
        for (const fn of listeners) fn({ byte: pending[0] });
        pending = pending.subarray(1);
        bytes++;
      }
      if (Date.now() >= end && !pending.length) {
        t2 = Date.now();
        clearInterval(tick);
        resolve();
      }
    }, 5);
  });
  await new Promise((r) => setTimeout(r, 500));
  bridge.close();
  return { sent, dropped: bridge.dropped, seconds: (t2 - t1) / 1000 };
}

async function main() {
  const o = args(process.argv.slice(2));
  if (o.wire) return mainWire(o);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'logtreue-'));
  const link = path.join(dir, 'port');
  const csv = path.join(dir, 'log.csv');
  const benchArgs = ['--plain', `--pty=${link}`, '--time', String(o.minutes * 60 + 2.5)];
  for (const s of o.straps) benchArgs.push('--strap', s);
  if (o.gate) benchArgs.push('--set', `F1_messzeit=${o.gate}`, '--set', 'lcd_vorhanden=0');
  const t0 = Date.now();
  const bench = spawn(process.execPath, [BENCH, ...benchArgs], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  bench.stdout.on('data', (d) => (out += d));
  const benchEnd = new Promise((r) => bench.on('exit', r));
  while (!/serial port /.test(out)) {
    if (bench.exitCode !== null) throw new Error(`bench ended:\n${out}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  const logger = spawn('/usr/bin/python3', [ZAEHLER, 'log', link, '-o', csv, '--quiet'], { stdio: 'inherit' });
  const loggerEnd = new Promise((r) => logger.on('exit', r));
  const code = await benchEnd;
  // the logger waits for the port to come back: stop it once the bench is done
  await new Promise((r) => setTimeout(r, 500));
  logger.kill('SIGTERM');
  const lcode = await loggerEnd;
  const wall = (Date.now() - t0) / 1000;

  const sent = out
    .split('\n')
    .filter((l) => / serial {2}/.test(l))
    .map((l) => l.replace(/^.*? serial {2}/, ''));
  const rows = fs
    .readFileSync(csv, 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((l) => l.split(','));
  const texts = rows.filter((r) => r[5] !== '').map((r) => r[5]);
  const notes = rows.filter((r) => r[6] !== '' && r[6] !== 'over-range').map((r) => r[6]);
  const first = texts.length ? sent.findIndex((_, i) => texts.every((t, k) => sent[i + k] === t)) : -1;
  const whole = first >= 0 && first + texts.length === sent.length;
  const dev = /device time ([0-9.]+) s/.exec(out);
  console.log(
    `device ${dev ? dev[1] : '?'} s${o.straps.length ? ` (${o.straps.join(', ')})` : ''}, gate ${o.gate || 333} ticks, ` +
      `wall ${wall.toFixed(0)} s: sent ${sent.length} lines, logged ${texts.length} ` +
      `(from line ${first + 1} on; earlier ones left before the logger had opened the port), ` +
      `${whole ? 0 : 'some'} lost or changed after it, ${(texts.length / wall).toFixed(1)} lines/s wall; ` +
      `notes: ${notes.join('; ') || 'none'}; bench exit ${code}, logger exit ${lcode}`,
  );
  console.log(`GOAL the log holds every line sent after it started, unchanged and in order: ${whole ? 'PASS' : 'MISS'}`);
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(whole ? 0 : 1);
}

async function mainWire(o) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'logtreue-'));
  const link = path.join(dir, 'port');
  const csv = path.join(dir, 'log.csv');
  const run = wire(o, link);
  while (!fs.existsSync(link)) await new Promise((r) => setTimeout(r, 20));
  const logger = spawn('/usr/bin/python3', [ZAEHLER, 'log', link, '-o', csv, '--quiet'], { stdio: 'inherit' });
  const loggerEnd = new Promise((r) => logger.on('exit', r));
  const { sent, dropped, seconds } = await run;
  await new Promise((r) => setTimeout(r, 500));
  logger.kill('SIGTERM');
  await loggerEnd;
  const texts = fs
    .readFileSync(csv, 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((l) => l.split(',')[5])
    .filter((t) => t);
  const same = texts.length === sent.length && texts.every((t, i) => t === sent[i]);
  console.log(
    `wire at 115200 baud for ${seconds.toFixed(0)} s: sent ${sent.length} lines (${(sent.length / seconds).toFixed(1)} lines/s), ` +
      `logged ${texts.length}, bytes nobody took ${dropped}`,
  );
  console.log(`GOAL the log holds every line sent at the full line rate: ${same ? 'PASS' : 'MISS'}`);
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(same ? 0 : 1);
}

main().catch((e) => {
  console.error(`logtreue: ${e.message}`);
  process.exit(1);
});
