'use strict';
// scripts/bench.sh's runner in plain mode, just past the start phase with the
// default 1 kHz input: splash, serial lines, then the value lines.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const skip = fs.existsSync(ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('bench --plain: splash, serial lines, then F and P values on the 16x2 screen', { skip }, () => {
  const out = execFileSync(process.execPath, [path.join(__dirname, '../bench.js'), '--time', '2.25', '--plain'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
    timeout: 120e3,
  });
  assert.doesNotMatch(out, /\x1b/, 'no terminal control sequences');
  const rows = out.split('\n');
  const display = rows.filter((l) => /^ +[0-9.]+ s  display /.test(l));
  const serial = rows.filter((l) => /^ +[0-9.]+ s  serial  /.test(l)).map((l) => l.replace(/^.* serial  /, ''));
  const splash = display.findIndex((l) => l.endsWith('|Ravo Varek-Tolum| |V1.0x 2022-05-14|'));
  const values = display.findIndex((l) => l.endsWith('|F = 1.000000 kHz| |P = 1.000000 ms |'));
  assert.ok(splash >= 0, `splash shown:\n${out}`);
  assert.ok(values > splash, `values after the splash:\n${out}`);
  assert.equal(values, display.length - 1, 'the values are the last display change');
  // every result spans whole periods of the input, the first one too
  assert.ok(serial.length >= 5, `serial lines: ${serial.length}`);
  assert.deepEqual(serial, Array(serial.length).fill('1.000000 kHz'));
  assert.match(out, /\|F = 1\.000000 kHz\|\n +\|P = 1\.000000 ms \|\n/, 'final screen');
});
