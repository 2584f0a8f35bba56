'use strict';
// Value texts on the chip equal the host's: the target test image formats the
// case table of test/target/format_faelle.h (rounding borders of both
// formats, digit counts 0-20, separators, exponent suffixes, MHz-only borders
// and the values the C library gets wrong, any bit pattern, centring) into
// RAM; the host program prints the same table.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { Board } = require('../lib/board');

const top = path.join(__dirname, '../..');
const ELF = process.env.ZIELTEST_ELF || path.join(top, 'build/target/zieltest.elf');
const HOST = process.env.FORMAT_HOST || path.join(top, 'build/host/format_tabelle_host');
const skip =
  !fs.existsSync(ELF) || !fs.existsSync(HOST) ? 'test image or host program not built (scripts/build.sh)' : false;
const TEXT_PUFFER = 50;

test('every text of the case table is the same on the target as on the host', { skip }, () => {
  const host = execFileSync(HOST, { encoding: 'latin1', maxBuffer: 1 << 24 }).split('\n');
  host.pop(); // after the last newline
  const b = new Board({ elf: ELF });
  assert.ok(b.boot());
  assert.ok(b.runUntilPc('zieltest_fertig', { maxCycles: 1e9 }), 'the table is done');
  const n = b.symSize('format_texte') / TEXT_PUFFER;
  assert.equal(n, host.length, 'same number of cases');
  assert.ok(n >= 1000);
  const basis = b.sym('format_texte');
  const abweichungen = [];
  for (let i = 0; i < n; i++) {
    const roh = b.readBytes(basis + i * TEXT_PUFFER, TEXT_PUFFER);
    const ende = roh.indexOf(0);
    assert.ok(ende >= 0, `case ${i}: NUL inside the buffer`);
    const ziel = roh.subarray(0, ende).toString('latin1');
    if (ziel !== host[i]) abweichungen.push(`case ${i}: target "${ziel}" host "${host[i]}"`);
  }
  assert.deepEqual(abweichungen.slice(0, 20), [], `${abweichungen.length} of ${n} texts differ`);
});
