'use strict';
// PIO1 beside PIO0 on one time line, without the firmware: the edge program on
// PIO1 state machine 0 (GPIO4) with DMA channel 3 into a fixed word, the short
// phase watch on PIO1 state machine 1, F1's edge program on PIO0 at the same
// time. The fast path against the lock-step model, read at the same cycles.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Asm, makeImage, jumpBoot2 } = require('../lib/thumb');

const PIO = [0x50200000, 0x50300000];
const INSTR = (p, i) => PIO[p] + 0x048 + 4 * i;
const SM = (p, n, reg) => PIO[p] + 0x0c8 + 0x18 * n + reg; // 0 CLKDIV, 4 EXECCTRL, 8 SHIFTCTRL, 0x10 INSTR
const IRQ = (p) => PIO[p] + 0x030;
const CH = (n, reg) => 0x50000000 + 0x40 * n + reg;
const FLANKEN = [0x0241, 0x00c0, 0x4020, 0x0044, 0x00c1, 0x0103];
// the watch in ten instructions at 6-15 (wrap 15 -> 12), on GPIO4
const WAECHTER_KURZ = [0x00c6, 0x00cc, 0x00cc, 0x00cc, 0x2084, 0x00cd, 0xc000, 0x00cf, 0xc000, 0x00c6];
const FJOIN_AUTOPUSH = (1 << 31) | (1 << 16) | (3 << 18);
const WORT = [0x20001000, 0x20001004]; // F1's word (channel 0), F2's (channel 3)

function aufbau(fast) {
  const a = new Asm(0x10000100);
  a.label('spin').b('spin');
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code: a.build() }) });
  const pio = new PioModel(b, { lazy: true, fast });
  b.boot({ throwOnError: true });
  b.runCycles(100);
  for (const [p, pin, ch] of [[0, 2, 0], [1, 4, 3]]) {
    for (let i = 0; i < FLANKEN.length; i++) b.write32(INSTR(p, i), FLANKEN[i]);
    b.write32(SM(p, 0, 4), (pin << 24) | (31 << 12));
    b.write32(SM(p, 0, 8), FJOIN_AUTOPUSH);
    b.write32(CH(ch, 0), PIO[p] + 0x020);
    b.write32(CH(ch, 4), WORT[p]);
    b.write32(CH(ch, 8), 0xffffffff);
    // EN, word, fixed addresses, TREQ PIO<p>_RX0, CHAIN_TO itself
    b.write32(CH(ch, 0xc), 1 | (2 << 2) | ((4 + 8 * p) << 15) | (ch << 11));
  }
  for (let i = 0; i < WAECHTER_KURZ.length; i++) b.write32(INSTR(1, 6 + i), WAECHTER_KURZ[i]);
  b.write32(SM(1, 1, 4), (4 << 24) | (15 << 12) | (12 << 7));
  b.write32(SM(1, 1, 0x10), 6); // jmp 6
  const f1 = new SignalSource(b, pio, 2);
  const f2 = new SignalSource(b, pio, 4);
  b.write32(PIO[0], 1);
  b.write32(PIO[1], 3);
  return { b, pio, f1, f2, t0: b.cycles };
}

function lauf(fast, spiel) {
  const d = aufbau(fast);
  spiel(d);
  const seen = [];
  for (let k = 0; k < 60; k++) {
    d.b.runCycles(7919);
    const irq = d.b.read32(IRQ(1));
    if (irq) d.b.write32(IRQ(1), irq);
    seen.push([d.b.read32(WORT[0]), d.b.read32(CH(0, 8)), d.b.read32(WORT[1]), d.b.read32(CH(3, 8)), irq]);
  }
  return { seen, pio: d.pio };
}

test('PIO1 edge program on GPIO4 with channel 3 and its phase watch: fast path and lock-step read the same at every access', () => {
  const faelle = [
    // clean square waves on both inputs: the fast path takes both blocks
    { name: 'clean', spiel: ({ f1, f2, t0 }) => {
      f1.square({ freq: 1, clk: 1000, from: t0 + 501 });
      f2.square({ freq: 1, clk: 333.3, duty: 0.3, from: t0 + 777 });
    }, schnell: true },
    // F2 at 2-cycle phases: nothing captured, the watch flags every gate
    { name: 'too fast', spiel: ({ f1, f2, t0 }) => {
      f1.square({ freq: 1, clk: 1000, from: t0 + 501 });
      f2.square({ freq: 1, clk: 4, from: t0 + 777, periods: 60000 });
    }, flag: true },
    // one 3-cycle high phase inside a clean F2 wave: one flag, the rest as clean
    { name: 'glitch', spiel: ({ f1, f2, t0 }) => {
      f1.square({ freq: 1, clk: 1000, from: t0 + 501 });
      f2.square({ freq: 1, clk: 600, from: t0 + 777, periods: 300 });
      f2.pulse(t0 + 777 + 600 * 300 + 4000, 3, 0);
      f2.square({ freq: 1, clk: 600, from: t0 + 777 + 600 * 301 + 4000, periods: 300 });
    }, flag: true },
  ];
  for (const c of faelle) {
    const lock = lauf(false, c.spiel);
    const fast = lauf(true, c.spiel);
    assert.deepEqual(fast.seen, lock.seen, `${c.name}: same words, counts and flags`);
    const edges2 = lock.seen.at(-1)[3];
    const flags = lock.seen.filter((s) => s[4] & 1).length;
    if (c.flag) assert.ok(flags >= 1, `${c.name}: the watch flags`);
    else assert.equal(flags, 0, `${c.name}: no flag`);
    if (c.name === 'too fast') assert.equal(edges2, 0xffffffff, 'too fast: no edge captured');
    if (c.schnell) {
      assert.ok(fast.pio.sm.filter((s) => s.blk === 1 && s.fast).length === 1, `${c.name}: PIO1's edge machine on the fast path`);
      assert.ok(fast.pio.steps < lock.pio.steps / 20, `${c.name}: ${fast.pio.steps} PIO steps, lock-step ${lock.pio.steps}`);
    }
  }
  // the same edges on both blocks are one time line: F2 = F1 shifted by whole
  // ticks, started 4 cycles apart by the two CTRL writes above, stamps a fixed number apart
  const d = aufbau(false);
  d.f1.square({ freq: 1, clk: 800, from: d.t0 + 401, periods: 20 });
  d.f2.square({ freq: 1, clk: 800, from: d.t0 + 401 + 200, periods: 20 });
  const abst = new Set();
  for (let k = 0; k < 20; k++) {
    d.b.runCycles(800);
    abst.add((d.b.read32(WORT[0]) - d.b.read32(WORT[1])) >>> 0);
  }
  assert.equal(abst.size, 1, `one offset: ${[...abst]}`);
});

test('a PIO1 machine started later on F1\'s pin while F1 is on the fast path sees every edge at its cycle', () => {
  // the firmware's interval program (6-13): F1's fall, then F2's next fall, X pushed
  const INTERVALL = [0x2082, 0x2002, 0xa02b, 0x00cb, 0x0049, 0x004c, 0x00cb, 0x4020];
  const BUF = 0x20002000;
  const seen = [];
  for (const fast of [false, true]) {
    const { b, f1, f2, t0 } = aufbau(fast);
    f1.square({ freq: 1, clk: 1000.3, from: t0 + 501 });
    f2.square({ freq: 1, clk: 1000.3, from: t0 + 501 + 377 });
    b.runCycles(20000); // F1 and F2 on the fast path by now
    b.write32(PIO[1] + 0x3000, 2); // SM1 off (the watch)
    for (let i = 0; i < INTERVALL.length; i++) b.write32(INSTR(1, 6 + i), INTERVALL[i]);
    b.write32(SM(1, 1, 4), (4 << 24) | (13 << 12) | (6 << 7));
    b.write32(SM(1, 1, 8), 1 << 16);
    b.write32(SM(1, 1, 0x10), 6);
    b.write32(CH(4, 0), PIO[1] + 0x024);
    b.write32(CH(4, 4), BUF);
    b.write32(CH(4, 8), 8);
    b.write32(CH(4, 0xc), 1 | (2 << 2) | (1 << 5) | (13 << 15) | (4 << 11));
    b.write32(PIO[1] + 0x2000, 2); // SM1 on
    b.runCycles(12000);
    seen.push(Array.from({ length: 8 }, (_, i) => (~b.read32(BUF + 4 * i)) >>> 0));
  }
  assert.deepEqual(seen[1], seen[0], 'the same intervals');
  // 377 cycles: 2 * passes + 1 or + 2
  for (const n of seen[0]) assert.ok(2 * n + 1 <= 377 && 2 * n + 2 >= 377, `${n} passes`);
});
