'use strict';
// The bench's USB serial port as a second pseudo-terminal (--usb-pty), as a
// user meets it: PyVISA's ASRL resource answers *IDN? with the recipe that
// works on UART0, host/zaehler.py logs results from it, and UART0's terminal
// beside it keeps working.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, execFile } = require('child_process');

const ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const BENCH = path.join(__dirname, '../bench.js');
const ZAEHLER = path.join(__dirname, '../../host/zaehler.py');
const skip = !fs.existsSync(ELF) ? 'firmware image not built (scripts/build.sh)' : false;

function run(args, timeout = 120e3) {
  return new Promise((resolve) => {
    execFile('/usr/bin/python3', [ZAEHLER, ...args], { timeout, encoding: 'utf8' }, (err, stdout, stderr) =>
      resolve({ code: err ? (err.code ?? 1) : 0, stdout, stderr }),
    );
  });
}

test('bench --usb-pty: PyVISA and the host program on the USB port, UART0 beside it', { skip, timeout: 300e3 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'usb-pty-'));
  const usb = path.join(dir, 'usb');
  const uart = path.join(dir, 'uart');
  const csv = path.join(dir, 'log.csv');
  const bench = spawn(
    process.execPath,
    [BENCH, '--plain', `--usb-pty=${usb}`, `--pty=${uart}`, '--set', 'F1_messzeit=33', '--set', 'lcd_vorhanden=0'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let out = '';
  let err = '';
  bench.stdout.on('data', (d) => (out += d));
  bench.stderr.on('data', (d) => (err += d));
  const ended = new Promise((r) => bench.on('exit', r));
  try {
    const t0 = Date.now();
    while (!/USB serial port /.test(out) || !/bench: serial port /.test(out)) {
      assert.ok(Date.now() - t0 < 60e3 && bench.exitCode === null, `bench did not open its ports:\n${out}${err}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    const idn = await run(['scpi', usb, '*IDN?', '--visa', '--timeout', '10']);
    assert.equal(idn.code, 0, idn.stderr);
    assert.match(idn.stdout, /^Ravo,Varek-Tolum,[0-9A-F]{16},/);
    const log = await run(['log', usb, '--count', '30', '-o', csv, '--quiet']);
    assert.equal(log.code, 0, log.stderr);
    const rows = fs.readFileSync(csv, 'utf8').trim().split('\n').slice(1);
    assert.equal(rows.length, 30);
    assert.ok(rows.every((r) => r.includes('1.0000') || r.includes('1000')), rows.slice(0, 3).join(' | '));
    const dropped = await run(['scpi', usb, 'STR:DROP?', '--timeout', '10']);
    assert.equal(dropped.code, 0, dropped.stderr);
    const uartIdn = await run(['scpi', uart, '*IDN?', '--timeout', '10']);
    assert.equal(uartIdn.code, 0, uartIdn.stderr);
    assert.equal(uartIdn.stdout, idn.stdout, 'the same instrument on both ports');
  } finally {
    bench.kill('SIGTERM');
    await ended;
  }
  fs.rmSync(dir, { recursive: true, force: true });
});
