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

// An input whose edges are put on the pin only when something reads it (the
// fast path's board, before a state machine runs) must show every reader the
// same as the lock-step model, which wakes at each edge: GPIO_IN, the pin's
// STATUS, the edge latches in INTR, b.level, and from the moment one watches
// it edge by edge (interrupt enabled, own output, a listener, a state
// machine) each edge at its cycle.
test('an input nobody samples reads the same as one put on the pin edge by edge', () => {
  const { PioModel } = require('../lib/pio');
  const { SignalSource } = require('../lib/signal');
  const PIN = 2;
  const INTR0 = IO + 0x0f0;
  const INTE0 = IO + 0x100;
  const PIO_CTRL = 0x50200000;
  const NVIC_ISPR = 0xe000e200;
  const lauf = (fast) => {
    const b = new Board({ image });
    const pio = new PioModel(b, { fast });
    const sig = new SignalSource(b, pio, PIN);
    b.write32(ctrl(PIN), 5);
    // a wave with phases of 7 and 12 cycles, glitches in a pause, a wave again
    sig.square({ freq: 1, clk: 19, duty: 12 / 19, from: 100, periods: 40 });
    for (const at of [1000, 1010, 1013]) sig.pulse(at, 1 + (at % 3));
    sig.square({ freq: 1, clk: 9, from: 1200, periods: 400 });
    // a state machine sampling the pin every cycle: in pins, 1 (autopush at 32)
    b.write32(PIO_CTRL + 0x048, 0x4001);
    b.write32(PIO_CTRL + 0x0d0, (1 << 16) | (3 << 18));
    b.write32(PIO_CTRL + 0x0dc, PIN << 15);
    const seen = [];
    // each reader in turn the first after a stretch (the one that brings the pin up)
    const leser = [
      () => (b.read32(SIO_IN) >>> PIN) & 1,
      () => (b.read32(INTR0) >>> (4 * PIN)) & 0xf,
      () => b.read32(IO + 8 * PIN),
      () => b.level(PIN),
    ];
    const lesen = (was) => {
      const k = seen.length;
      const ispr = b.read32(NVIC_ISPR) & (1 << 13); // IO_IRQ_BANK0 pending
      const v = [];
      for (let i = 0; i < leser.length; i++) {
        const j = (k + i) % leser.length;
        v[j] = leser[j]();
      }
      // what, cycle, pending, GPIO_IN, INTR, STATUS, level
      seen.push([was, b.cycles, ispr, ...v]);
    };
    const wechsel = [];
    let weg = null;
    const schritte = [
      [90, 'before the first edge'],
      [141, 'inside the wave'],
      [203, 'latches cleared', () => b.write32(INTR0, 0xf << (4 * PIN))],
      [216, 'one fall since'],
      [420, 'input disabled at the pad', () => b.write32(pad(PIN), 0x16)],
      [455, 'input enabled again', () => b.write32(pad(PIN), 0x56)],
      [470, 'input inverted', () => b.write32(ctrl(PIN), 5 | (1 << 16))],
      [520, 'not inverted, latches cleared', () => { b.write32(ctrl(PIN), 5); b.write32(INTR0, 0xf << (4 * PIN)); }],
      [1005, 'after the wave, in a glitch'],
      [1009, 'latches cleared', () => b.write32(INTR0, 0xf << (4 * PIN))],
      [1020, 'glitches passed'],
      [1300, 'interrupt on falls enabled', () => { b.write32(INTR0, 0xf << (4 * PIN)); b.write32(INTE0, 0x4 << (4 * PIN)); }],
      [1303, 'no fall yet'],
      [1320, 'pending with the first fall'],
      [1340, 'off again', () => b.write32(INTE0, 0)],
      [1400, 'own output enabled: a fight', () => b.write32(SIO_OE_SET, 1 << PIN)],
      [1430, 'and off', () => b.write32(SIO_OE_SET + 4, 1 << PIN)],
      [1500, 'a listener', () => (weg = b.onPinChange(PIN, (l, c) => wechsel.push([l, c])))],
      [1550, 'listener gone', () => weg()],
      [1600, 'a state machine', () => b.write32(PIO_CTRL, 1)],
      [1700, 'stopped', () => b.write32(PIO_CTRL, 0)],
      [4000, 'later'],
    ];
    for (const [at, was, tun] of schritte) {
      b.runCycles(at - b.cycles);
      if (tun) tun();
      lesen(was);
    }
    const proben = [0, 1, 2, 3].map(() => b.read32(PIO_CTRL + 0x020)); // its RX FIFO
    return { seen, wechsel, proben, conflicts: b.conflicts.slice(), falls: sig.falls.length };
  };
  const lock = lauf(false);
  const fast = lauf(true);
  // the reference shows what the readers are for
  const bei = (was) => lock.seen.find((r) => r[0] === was);
  assert.equal(bei('one fall since')[4] & 0xc, 0x4, 'a fall latched');
  assert.equal(bei('glitches passed')[4] & 0xc, 0xc, 'a glitch between two reads latched both ways');
  assert.ok(!bei('no fall yet')[2] && bei('pending with the first fall')[2], 'the interrupt pending with a fall');
  assert.ok(new Set(lock.proben).size > 1, 'the state machine sampled the wave');
  assert.ok(lock.conflicts.length > 0 && lock.wechsel.length > 0);
  for (let i = 0; i < lock.seen.length; i++) assert.deepEqual(fast.seen[i], lock.seen[i], lock.seen[i][0]);
  assert.deepEqual(fast.wechsel, lock.wechsel);
  assert.deepEqual(fast.proben, lock.proben);
  assert.deepEqual(fast.conflicts, lock.conflicts);
  assert.equal(fast.falls, lock.falls);
});
