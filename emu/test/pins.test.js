'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Board } = require('../lib/board');
const { makeImage, jumpBoot2 } = require('../lib/thumb');

const image = makeImage({ boot2: jumpBoot2() });
const IO = 0x40014000;
const PADS = 0x4001c000;
const SIO_IN = 0xd0000004;
const SIO_OUT_SET = 0xd0000014;
const SIO_OE_SET = 0xd0000024;
const ctrl = (n) => IO + 8 * n + 4;
const pad = (n) => PADS + 4 + 4 * n;
const gpioIn = (b, n) => (b.read32(SIO_IN) >>> n) & 1;

test('pads reset to 0x56 and a pin resolves driver, own output, pull, in that order', () => {
  const N = 14;
  const steps = [
    // [what, action, expected level]
    ['reset: pull-down', () => {}, 0],
    ['pull-up (set alias), pull-down cleared', (b) => { b.write32(pad(N) + 0x2000, 0x08); b.write32(pad(N) + 0x3000, 0x04); }, 1],
    ['external driver low beats the pull-up', (b) => b.drive(N, 0), 0],
    ['released: back to the pull-up', (b) => b.release(N), 1],
    ['bus keeper holds the level', (b) => b.write32(pad(N) + 0x2000, 0x04), 1],
    ['no pulls: 0', (b) => b.write32(pad(N), 0x42), 0],
    ['own SIO output high shows in GPIO_IN', (b) => { b.write32(ctrl(N), 5); b.write32(SIO_OUT_SET, 1 << N); b.write32(SIO_OE_SET, 1 << N); }, 1],
    ['OUTOVER low', (b) => b.write32(ctrl(N), 5 | (2 << 8)), 0],
    ['pad output disable: pin left to its pull', (b) => { b.write32(ctrl(N), 5); b.write32(pad(N), 0xc2 | 0x04); }, 0],
  ];
  const b = new Board({ image });
  assert.equal(b.read32(pad(0)), 0x56);
  assert.equal(b.read32(pad(29)), 0x56);
  for (const [what, act, level] of steps) {
    act(b);
    assert.equal(b.level(N), level, what);
    assert.equal(gpioIn(b, N), level, `${what}: GPIO_IN`);
  }
  // input disabled at the pad: the level stays, GPIO_IN reads 0
  b.write32(pad(N), 0x08);
  assert.equal(b.level(N), 1);
  assert.equal(gpioIn(b, N), 0);
});

test('a driver fighting the chip wins, is recorded, and changes are reported with their cycle', () => {
  const b = new Board({ image });
  const changes = [];
  b.onPinChange(25, (level, cycle) => changes.push([level, cycle]));
  b.write32(ctrl(25), 5);
  b.write32(SIO_OE_SET, 1 << 25);
  b.write32(SIO_OUT_SET, 1 << 25);
  b.boot();
  b.runCycles(50);
  b.drive(25, 0);
  assert.equal(b.level(25), 0);
  assert.deepEqual(b.conflicts.map((c) => [c.pin, c.external, c.chip]), [[25, 0, 1]]);
  assert.equal(changes.length, 2);
  assert.deepEqual(changes[0], [1, 0]);
  assert.equal(changes[1][0], 0);
  assert.ok(changes[1][1] >= 50);
});

test('straps: low is driven, open follows the pull-up the firmware turns on', () => {
  for (const [s14, s15, s18] of [['open', 'open', 'open'], ['low', 'open', 'low'], ['open', 'low', 'open'], ['low', 'low', 'low']]) {
    const b = new Board({ image, straps: { 14: s14, 15: s15, 18: s18 } });
    for (const n of [14, 15, 18]) {
      b.write32(ctrl(n), 5);
      b.write32(pad(n) + 0x2000, 0x08);
      b.write32(pad(n) + 0x3000, 0x04);
    }
    const want = (s) => (s === 'low' ? 0 : 1);
    assert.deepEqual([gpioIn(b, 14), gpioIn(b, 15), gpioIn(b, 18)], [want(s14), want(s15), want(s18)]);
    assert.equal(b.mcu.xoscFreq, s14 === 'low' ? 10e6 : 12e6);
  }
  assert.throws(() => new Board({ image, straps: { 14: 'lo' } }), /strap 14/);
});

test('a model-driven function output appears only under its FUNCSEL, through OUTOVER', () => {
  const b = new Board({ image });
  b.setFunctionOutput(16, 2, 1);
  assert.equal(b.level(16), 0, 'FUNCSEL still NULL: pad pull-down');
  b.write32(ctrl(16), 2);
  assert.equal(b.level(16), 1);
  b.write32(ctrl(16), 2 | (1 << 8)); // OUTOVER invert
  assert.equal(b.level(16), 0);
  b.setFunctionOutput(16, 2, 0);
  assert.equal(b.level(16), 1);
  b.setFunctionOutput(16, 2, null);
  assert.equal(b.level(16), 0);
});
