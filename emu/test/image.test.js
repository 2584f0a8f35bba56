'use strict';
// The built image as a whole: the UF2 for drag-and-drop flashing carries the
// BIN, and every variable holds its initial value when main starts, also when
// SRAM still holds what a running program left there before a reset.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { Board } = require('../lib/board');
const { parseElf } = require('../lib/elf');

const BUILD = path.join(__dirname, '../../build/target');
const ELF = process.env.FW_ELF || path.join(BUILD, 'frequenzzaehler.elf');
const BIN = path.join(path.dirname(ELF), 'frequenzzaehler.bin');
const UF2 = path.join(path.dirname(ELF), 'frequenzzaehler.uf2');
const skip = fs.existsSync(ELF) || process.env.CI ? false : 'firmware image not built (scripts/build.sh)';

// An independent UF2 reader, so the build tool's writer is checked against it.
function readUf2(buf) {
  assert.equal(buf.length % 512, 0);
  const blocks = buf.length / 512;
  const image = Buffer.alloc(blocks * 256);
  for (let i = 0; i < blocks; i++) {
    const b = buf.subarray(i * 512, i * 512 + 512);
    assert.equal(b.readUInt32LE(0), 0x0a324655, 'first magic');
    assert.equal(b.readUInt32LE(4), 0x9e5d5157, 'second magic');
    assert.equal(b.readUInt32LE(508), 0x0ab16f30, 'final magic');
    assert.ok(b.readUInt32LE(8) & 0x2000, 'family ID present');
    assert.equal(b.readUInt32LE(28), 0xe48bff56, 'RP2040 family');
    assert.equal(b.readUInt32LE(16), 256, '256-byte payload');
    assert.equal(b.readUInt32LE(20), i, 'block number');
    assert.equal(b.readUInt32LE(24), blocks, 'block count');
    const addr = b.readUInt32LE(12);
    assert.equal(addr, 0x10000000 + i * 256, 'consecutive flash addresses');
    b.copy(image, addr - 0x10000000, 32, 32 + 256);
  }
  return image;
}

test('the UF2 decodes back to the BIN', { skip }, () => {
  const bin = fs.readFileSync(BIN);
  const image = readUf2(fs.readFileSync(UF2));
  assert.ok(image.length >= bin.length && image.length - bin.length < 256);
  assert.deepEqual(image.subarray(0, bin.length), bin);
  assert.ok(image.subarray(bin.length).every((x) => x === 0), 'padding is zero');
});

// The variables as the image defines them: .data from its load image, .bss zero.
function initialVariables(elfBuf) {
  const elf = parseElf(elfBuf);
  const data = elf.sections.find((s) => s.name === '.data');
  const bss = elf.sections.find((s) => s.name === '.bss');
  assert.equal(data.addr, 0x20000000, 'variables start at 0x20000000');
  return [
    { addr: data.addr, bytes: elfBuf.subarray(data.offset, data.offset + data.size) },
    { addr: bss.addr, bytes: Buffer.alloc(bss.size) },
  ];
}

function assertInitial(board, ranges) {
  for (const r of ranges) assert.deepEqual(board.readBytes(r.addr, r.bytes.length), Buffer.from(r.bytes));
}

function ramAtMain(sramBefore) {
  const b = new Board({ elf: ELF });
  if (sramBefore) b.mcu.sram.set(sramBefore);
  assert.ok(b.boot());
  assert.ok(b.runUntilPc('main', { maxCycles: 500000 }));
  return b;
}

test('every variable holds its initial value at main, also after a reset of a running program', { skip }, () => {
  const elfBuf = fs.readFileSync(ELF);
  const expected = initialVariables(elfBuf);
  assert.ok(expected[0].bytes.length + expected[1].bytes.length > 64, 'the image has variables');
  assertInitial(ramAtMain(null), expected);

  // a running program with the turbo strap changes SystemCoreClock, adc_flag and
  // more; a reset keeps SRAM as it is, and the start-up code must restore it all
  const running = new Board({ elf: ELF, straps: { 15: 'low' } });
  assert.ok(running.boot());
  running.runMs(30);
  assert.equal(running.read32('SystemCoreClock'), 300000000);
  const dirty = Buffer.from(running.mcu.sram);
  for (const r of expected) {
    for (let i = 0; i < r.bytes.length; i++) dirty[r.addr - 0x20000000 + i] ^= 0x5a; // disturb every variable byte
  }
  const again = ramAtMain(dirty);
  assertInitial(again, expected);
  assert.equal(again.read32('SystemCoreClock'), 150000000);
  assert.equal(again.read32('F_xtal'), 12000000);
});
