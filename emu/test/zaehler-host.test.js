'use strict';
// End to end, as a user with the emulated board: scripts/bench.sh's runner
// with the real image and a 1 kHz input whose edges are jittered uniformly by
// up to +-2 us, its UART0 as a pseudo-terminal; host/zaehler.py logs 300
// results from it, computes the Allan deviation, plots it, and asks *IDN?
// through PyVISA. The gate is poked down to 33 ticks (33.044 ms) and the
// display left out (lcd_vorhanden = 0) so that 300 results take seconds of
// device time, not minutes.
//
// Expected: each result is (edge k+1 - edge k) over the gate, so the time
// error of the edges is white phase noise of variance J^2/3 (jitter) + 4^2/12
// (capture tick of four cycles), and ADEV(m) = sqrt(3) sigma_x / (m tau0),
// MDEV(m) = ADEV(m) / sqrt(m).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFile } = require('child_process');

const ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const BENCH = path.join(__dirname, '../bench.js');
const ZAEHLER = path.join(__dirname, '../../host/zaehler.py');
const PY = '/usr/bin/python3';
const skip = !fs.existsSync(ELF) ? 'firmware image not built (scripts/build.sh)' : false;

const CLK = 150e6;
const JITTER_NS = 2000;
const GATE = 33;
const TAU0 = GATE * 1.001333e-3;
const RESULTS = 300;

function run(args, timeout = 300e3) {
  return new Promise((resolve) => {
    execFile(PY, [ZAEHLER, ...args], { timeout, encoding: 'utf8' }, (err, stdout, stderr) =>
      resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }),
    );
  });
}

test('host program on the bench: 300 results logged without a loss, ADEV of the injected jitter, plot, *IDN?', { skip, timeout: 600e3 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zaehler-'));
  const link = path.join(dir, 'port');
  const csv = path.join(dir, 'log.csv');
  const svg = path.join(dir, 'plot.svg');
  const bench = spawn(
    process.execPath,
    [BENCH, '--plain', `--pty=${link}`, '--jitter', String(JITTER_NS), '--set', `F1_messzeit=${GATE}`, '--set', 'lcd_vorhanden=0'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let out = '';
  let err = '';
  bench.stdout.on('data', (d) => (out += d));
  bench.stderr.on('data', (d) => (err += d));
  const ended = new Promise((r) => bench.on('exit', r));
  try {
    const t0 = Date.now();
    while (!/serial port /.test(out)) {
      assert.ok(Date.now() - t0 < 60e3 && bench.exitCode === null, `bench did not open its port:\n${out}${err}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    const log = await run(['log', link, '--count', String(RESULTS), '-o', csv, '--quiet']);
    assert.equal(log.code, 0, log.stderr);

    const idn = await run(['scpi', link, '*IDN?', '--visa', '--timeout', '10']);
    assert.equal(idn.code, 0, idn.stderr);
    // maker, model, serial, firmware: four fields, the maker's name in them
    assert.match(idn.stdout, /^[^,\n]+,[^,\n]+,[^,\n]*,[^,\n]+\n$/);
    assert.match(idn.stdout, /Varek-Tolum/);
  } finally {
    bench.kill('SIGTERM');
    await ended;
  }

  // every logged line is one the board sent, in order, none missing in between
  const sent = out
    .split('\n')
    .filter((l) => / serial {2}/.test(l))
    .map((l) => l.replace(/^.*? serial {2}/, ''));
  // CSV fields, a quoted one (the FULL stream's text has commas) as one
  const felder = (l) => [...l.matchAll(/("(?:[^"]|"")*"|[^,]*)(,|$)/g)].slice(0, -1).map((m) => m[1].replace(/^"|"$/g, '').replace(/""/g, '"'));
  const rows = fs.readFileSync(csv, 'utf8').trim().split('\n').slice(1).map(felder);
  const texts = rows.map((r) => r[5]);
  assert.equal(texts.length, RESULTS);
  assert.ok(rows.every((r) => r[6] === '' && r[3] === 'Hz'), 'no gap, no over-range');
  // the counter offered the FULL stream: numbers without a jump, the uncertainty kept
  const nummern = rows.map((r) => Number(r[9]));
  assert.ok(nummern.every((n, i) => i === 0 || n === nummern[i - 1] + 1), 'numbered without a gap');
  assert.ok(rows.every((r) => Number(r[8]) > 0), 'each result with its uncertainty');
  const start = sent.findIndex((_, i) => texts.every((t, k) => sent[i + k] === t));
  assert.ok(start >= 0, `logged lines are a run of the lines the board sent (${sent.length} sent)`);

  const st = await run(['stability', csv, '--tau0', String(TAU0), '--gap', '1e6', '--m', '1,2,4,8', '--confidence', '0.999', '--format', 'csv']);
  assert.equal(st.code, 0, st.stderr);
  const [, head, ...table] = st.stdout.trim().split('\n');
  const cols = head.split(',');
  const sigmaX = Math.sqrt(((JITTER_NS * CLK) / 1e9) ** 2 / 3 + 1 / 12 + 16 / 12) / CLK;
  for (const line of table) {
    const r = Object.fromEntries(line.split(',').map((v, i) => [cols[i], v]));
    const m = Number(r.m);
    const adev = (Math.sqrt(3) * sigmaX) / (m * TAU0);
    const mdev = adev / Math.sqrt(m);
    assert.ok(Number(r['ADEV lo']) <= adev && adev <= Number(r['ADEV hi']), `ADEV at m=${m}: ${line}, expected ${adev}`);
    assert.ok(Number(r['MDEV lo']) <= mdev && mdev <= Number(r['MDEV hi']), `MDEV at m=${m}: ${line}, expected ${mdev}`);
    assert.ok(Math.abs(Math.log(Number(r.ADEV) / adev)) < 0.3, `ADEV at m=${m} near ${adev}: ${line}`);
    if (m === 1) assert.equal(r.noise, 'WPM', 'white phase noise found');
  }

  const plot = await run(['plot', csv, '-o', svg, '--tau0', String(TAU0), '--gap', '1e6']);
  assert.equal(plot.code, 0, plot.stderr);
  const picture = fs.readFileSync(svg, 'utf8');
  for (const label of [`${RESULTS} results, 0 gaps`, 'value / Hz', 'fractional deviation', 'ADEV', 'MDEV']) {
    assert.ok(picture.includes(label), `plot shows '${label}'`);
  }
  // value and fractional deviation: one marker per result each
  const uses = {};
  for (const u of picture.matchAll(/<use xlink:href="#(\w+)"/g)) uses[u[1]] = (uses[u[1]] || 0) + 1;
  assert.equal(Object.values(uses).filter((n) => n === RESULTS).length, 2, `markers: ${JSON.stringify(uses)}`);
  fs.rmSync(dir, { recursive: true, force: true });
});
