'use strict';
// What the bench test files share: the image, running scripts/bench.sh's
// runner on it, and picking the rows of one kind out of its plain output.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const BENCH = path.join(__dirname, '../bench.js');
const skip = fs.existsSync(ELF) ? false : 'firmware image not built (scripts/build.sh)';

function bench(args, { env = {}, elf = ELF } = {}) {
  return spawnSync(process.execPath, [BENCH, ...args], {
    encoding: 'utf8',
    env: { ...process.env, FW_ELF: elf, ...env },
    timeout: 600e3,
  });
}

// "  0.500 s  serial 1.000000 kHz" -> "1.000000 kHz"
const rowsOf = (out, kind) =>
  out
    .split('\n')
    .filter((l) => new RegExp(`^ +[0-9.]+ s  ${kind} `).test(l))
    .map((l) => l.replace(new RegExp(`^.* ${kind}  ?`), ''));

module.exports = { ELF, BENCH, skip, bench, rowsOf };
