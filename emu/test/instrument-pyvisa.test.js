'use strict';
// The PyVISA recipe of docs/instrument.md as a user copies it: the python
// block of that page runs against scripts/bench.sh's runner with the real
// image and 1 kHz on F1, its UART0 as a pseudo-terminal, through pyvisa-py's
// ASRL resource. Its printed lines show each step worked: the stream stopped
// and drained, *IDN?, READ?, 20 readings of 10 ms gates from the reading
// memory, the status example (an error, *ESR?, SYST:ERR:ALL?, *CLS, *STB?),
// and a reply picked out of the FULL stream.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFile } = require('child_process');

const ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const BENCH = path.join(__dirname, '../bench.js');
const SEITE = path.join(__dirname, '../../docs/instrument.md');
const skip = !fs.existsSync(ELF) ? 'firmware image not built (scripts/build.sh)' : false;

test('the PyVISA recipe of docs/instrument.md on the bench', { skip, timeout: 300e3 }, async () => {
  const block = /```python\n([\s\S]*?)```/.exec(fs.readFileSync(SEITE, 'utf8'));
  assert.ok(block, 'docs/instrument.md has its python block');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pyvisa-'));
  const skript = path.join(dir, 'rezept.py');
  fs.writeFileSync(skript, block[1]);
  const link = path.join(dir, 'port');
  const bench = spawn(process.execPath, [BENCH, '--plain', `--pty=${link}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  bench.stdout.on('data', (d) => (out += d));
  bench.stderr.on('data', (d) => (out += d));
  const ended = new Promise((r) => bench.on('exit', r));
  let lauf;
  try {
    const t0 = Date.now();
    // the board past its start: a result line on the port
    while (!/serial port /.test(out) || !/ serial {2}\S/.test(out)) {
      assert.ok(Date.now() - t0 < 60e3 && bench.exitCode === null, `bench did not open its port:\n${out}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    lauf = await new Promise((resolve) =>
      execFile('/usr/bin/python3', [skript, link], { timeout: 240e3, encoding: 'utf8' }, (err, stdout, stderr) =>
        resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }),
      ),
    );
  } finally {
    bench.kill('SIGTERM');
    await ended;
    fs.rmSync(dir, { recursive: true, force: true });
  }
  assert.equal(lauf.code, 0, `${lauf.stderr}\nbench:\n${out.split('\n').slice(-15).join('\n')}`);
  const z = lauf.stdout.trim().split('\n');
  assert.match(z[0], /^Ravo,Varek-Tolum,[0-9A-F]{16},V1\.0x 2022-05-14$/);
  assert.deepEqual(z.slice(1, 6), [
    'READ? 1000.0',
    'FETC? 20 1000.0 1000.0',
    '*ESR? 32',
    'SYST:ERR:ALL? -113,"Undefined header"',
    '*STB? 0',
  ]);
  // the uncertainty of the latest gate: 1/sqrt(3) capture tick over its length,
  // 1.5E-3 Hz for a 10 ms gate, 4.6E-5 Hz for 1/3 s; a gate whose evaluation
  // the replies held up is a little longer (the script runs against the
  // board in wall time), so anything between the two
  const unc = /^FETC:UNC\? (\S+)$/.exec(z[6]);
  assert.ok(unc, z[6]);
  const u = Number(unc[1]);
  assert.ok(u >= 4.6e-5 && u <= 1.55e-3, `FETC:UNC? ${unc[1]}`);
  assert.equal(z.length, 7);
});
