'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Board, BootError } = require('../lib/board');
const { crc32mpeg2, bootBlockValid } = require('../lib/crc');
const { Asm, makeImage, jumpBoot2 } = require('../lib/thumb');

const MARK = 0x20000000;

// Flash code that stores 0xB007 at MARK and then spins.
function markerImage(boot2 = jumpBoot2()) {
  const a = new Asm(0x10000100);
  a.ldrl(0, MARK).ldrl(1, 0xb007).str(1, 0).label('spin').b('spin');
  return makeImage({ boot2, code: a.build() });
}

test('CRC-32/MPEG-2 check value and sealed block', () => {
  assert.equal(crc32mpeg2(Buffer.from('123456789')), 0x0376e6e7);
  const img = markerImage();
  assert.ok(bootBlockValid(img));
  const stored = img.readUInt32LE(252);
  assert.equal(stored, crc32mpeg2(img, 0, 252), 'stored little-endian');
});

test('boot ROM stand-in enters the boot block from SRAM with SP, LR and PC set', () => {
  const img = markerImage();
  const b = new Board({ image: img });
  assert.equal(b.boot(), true);
  const { core } = b.mcu;
  assert.equal(core.PC, 0x20041f00);
  assert.equal(core.SP, 0x20042000);
  assert.equal(core.LR, 0);
  assert.equal(b.cycles, 0);
  assert.deepEqual(b.readBytes(0x20041f00, 256), img.subarray(0, 256));
  b.runCycles(100);
  assert.equal(b.read32(MARK), 0xb007, 'boot block jumped on to the flash code');
});

test('a boot block with a wrong checksum is refused and nothing runs', () => {
  // Each corruption: a code byte, a byte of the stored CRC, the CRC stored big-endian.
  const cases = {
    'code byte': (img) => (img[0] ^= 0x01),
    'crc byte': (img) => (img[255] ^= 0x80),
    'crc big-endian': (img) => img.writeUInt32BE(img.readUInt32LE(252), 252),
  };
  for (const [name, spoil] of Object.entries(cases)) {
    const img = markerImage();
    spoil(img);
    const b = new Board({ image: img });
    assert.equal(b.boot(), false, name);
    assert.match(b.bootError, /checksum/);
    b.runCycles(10000);
    assert.equal(b.read32(MARK), 0, `${name}: core must not run`);
    assert.deepEqual(b.readBytes(0x20041f00, 8), Buffer.alloc(8), `${name}: block not copied`);
    assert.throws(() => new Board({ image: img }).boot({ throwOnError: true }), BootError);
  }
});

test('callBoot2 enters the block as a subroutine and returns to the caller', () => {
  // A boot block that saves LR, does a bit of work, and returns through the saved LR
  // when it is non-zero (else jumps to the flash code).
  const boot2 = new Asm(0x20041f00);
  boot2.push(0, true).ldrl(0, MARK + 4).movs(1, 7).str(1, 0).pop(1).cmp(0, 0).beq('start').bx(0);
  boot2.label('start').ldrl(0, 0x10000101).bx(0);
  const b = new Board({ image: markerImage(boot2.build()) });
  const ret = 0x20001000;
  b.write16(ret, 0xe7fe); // b . at the return address
  b.callBoot2(ret, { sp: 0x20040000 });
  assert.equal(b.runUntilPc(ret, { maxCycles: 1000 }), true);
  assert.equal(b.mcu.core.SP, 0x20040000, 'stack balanced');
  assert.equal(b.read32(MARK + 4), 7);
  assert.equal(b.read32(MARK), 0, 'did not go on to the application');
});
