'use strict';
// The capture chain's models without the firmware: PIO0 state machines 0 and
// 1 running the edge program on GPIO2 and GPIO3 in lock-step, their DMA
// channels, the FIFO debug flags (FDEBUG) and the DMA sniffer. The processor
// spins in a loop; everything is set up and read by register pokes, as the
// firmware does it, between runs of a few thousand cycles.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Asm, makeImage, jumpBoot2 } = require('../lib/thumb');

const PIO = 0x50200000;
const CTRL = PIO + 0x000;
const FDEBUG = PIO + 0x008;
const FLEVEL = PIO + 0x00c;
const TXF = (n) => PIO + 0x010 + 4 * n;
const RXF = (n) => PIO + 0x020 + 4 * n;
const INSTR = (i) => PIO + 0x048 + 4 * i;
const SM = (n, reg) => PIO + 0x0c8 + 0x18 * n + reg; // reg: 0 CLKDIV, 4 EXECCTRL, 8 SHIFTCTRL
const DMA = 0x50000000;
const CH = (n, reg) => DMA + 0x40 * n + reg; // 0 READ, 4 WRITE, 8 COUNT, 0xc CTRL_TRIG
const SNIFF_CTRL = DMA + 0x434;
const SNIFF_DATA = DMA + 0x438;
const ATOMIC_CLR = 0x3000;

// edge program of the firmware: X counts down every 4 cycles, a falling edge pushes X
const FLANKEN = [0x0241, 0x00c0, 0x4020, 0x0044, 0x00c1, 0x0103];
// phase watch: IRQ flag 0 on a phase shorter than 4 cycles of GPIO2
const WAECHTER = [0x00c6, 0x00d0, 0x00d0, 0x00d0, 0x2082, 0x00cd, 0x0010, 0x00cf, 0x0010, 0x00c6, 0xc000];
const IRQ = PIO + 0x030;
const SM_ADDR = (n) => SM(n, 0x0c);
const FJOIN_AUTOPUSH = (1 << 31) | (1 << 16) | (3 << 18);
const BUF0 = 0x20001000;
const BUF1 = 0x20002000;

function spinBoard(lazy, fast) {
  const a = new Asm(0x10000100);
  a.label('spin').b('spin');
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code: a.build() }) });
  const pio = new PioModel(b, { lazy, fast });
  b.boot({ throwOnError: true });
  b.runCycles(100);
  return { b, pio };
}

// Edge program on SM0 (GPIO2) and SM1 (GPIO3), each with a DMA channel of
// `count` word transfers into a buffer of its own; both machines enabled in
// one CTRL write.
function capture({ lazy = true, fast = true, count = 64, sniffCh = null, dma = [0, 1], words = false, watch = false } = {}) {
  const { b, pio } = spinBoard(lazy, fast);
  for (let i = 0; i < FLANKEN.length; i++) b.write32(INSTR(i), FLANKEN[i]);
  if (watch) {
    // the firmware's phase watch on SM2: instructions 6-16, JMP_PIN GPIO2, wrap 16 -> 6, started at 6
    for (let i = 0; i < WAECHTER.length; i++) b.write32(INSTR(6 + i), WAECHTER[i]);
    b.write32(SM(2, 4), (2 << 24) | (16 << 12) | (6 << 7));
    b.write32(SM(2, 0x10), 6);
  }
  for (const [n, pin] of [[0, 2], [1, 3]]) {
    b.write32(SM(n, 4), (pin << 24) | (31 << 12));
    b.write32(SM(n, 8), FJOIN_AUTOPUSH);
  }
  for (const n of dma) {
    b.write32(CH(n, 0), RXF(n));
    b.write32(CH(n, 4), n ? BUF1 : BUF0);
    b.write32(CH(n, 8), count);
    // EN, word, INCR_WRITE, TREQ PIO0_RX<n>, CHAIN_TO itself, SNIFF_EN on the sniffed one
    const sniff = sniffCh === n ? 1 << 23 : 0;
    const incr = words ? 0 : 1 << 5; // words: one fixed word each, as the firmware does
    b.write32(CH(n, 0xc), 1 | (2 << 2) | incr | ((4 + n) << 15) | (n << 11) | sniff);
  }
  const s0 = new SignalSource(b, pio, 2);
  const s1 = new SignalSource(b, pio, 3);
  b.write32(CTRL, watch ? 0b111 : 0b11);
  const t0 = b.cycles + 1;
  return { b, pio, s0, s1, t0 };
}

const words = (b, addr, n) => Array.from({ length: n }, (_, i) => b.read32(addr + 4 * i));
const diffs = (v) => v.slice(1).map((x, i) => (v[i] - x) >>> 0);

test('state machines 0 and 1 in lock-step: one CTRL write starts both, each pushes X of its own pin to its own channel', () => {
  // (buffers that take every stamp: the fast path leaves such channels to lock-step)
  for (const [lazy, fast] of [[false, false], [true, false], [true, true]]) {
    const { b, s0, s1, t0 } = capture({ lazy, fast });
    // GPIO2 falls every 400 cycles, GPIO3 every 1200 with the same phase: every
    // third edge of SM0 falls together with one of SM1
    const from = t0 + 1001;
    s0.square({ freq: 1, clk: 400, from, periods: 30 });
    s1.square({ freq: 1, clk: 1200, from, periods: 10 });
    b.runCycles(from + 12500 - b.cycles);
    const a = words(b, BUF0, 30);
    const c = words(b, BUF1, 10);
    assert.deepEqual(diffs(a), Array(29).fill(100), `lazy ${lazy}: SM0 stamps 100 ticks apart`);
    assert.deepEqual(diffs(c), Array(9).fill(300), `lazy ${lazy}: SM1 stamps 300 ticks apart`);
    assert.deepEqual(c, a.filter((_, i) => i % 3 === 0), `lazy ${lazy}: same X at the same cycle`);
    assert.equal(b.read32(CH(0, 8)), 64 - 30);
    assert.equal(b.read32(CH(1, 8)), 64 - 10);
    // the stamp is X on the 4-cycle grid since the start: edges 1001 cycles after it
    // are seen by the high loop's JMP PIN at 1004 (X decremented 251 times) and pushed
    assert.equal(a[0], (0x100000000 - 251) >>> 0, `lazy ${lazy}: first stamp`);
  }
});

for (const fast of [false, true]) {
test(`FDEBUG: RXSTALL sticky while the DMA is paused and the FIFO full, write 1 to clear, other flags apart (${fast ? 'fast path' : 'lock-step'})`, () => {
  const { b, s0, t0 } = capture({ dma: [0], fast });
  const from = t0 + 1001;
  s0.square({ freq: 1, clk: 400, from, periods: 40 });
  b.runCycles(from + 1800 - b.cycles); // 5 edges moved
  assert.equal(b.read32(FDEBUG), 0, 'nothing yet');
  b.write32(CH(0, 0xc) + ATOMIC_CLR, 1); // pause channel 0
  b.runCycles(8 * 400); // 8 edges: the joined FIFO is full, no stall yet
  assert.equal(b.read32(FLEVEL) >>> 4 & 0xf, 8);
  assert.equal(b.read32(FDEBUG), 0, 'full FIFO alone is no stall');
  b.runCycles(3 * 400); // the 9th edge stalls the machine; the 10th and 11th are lost
  assert.equal(b.read32(FDEBUG), 0x1, 'RXSTALL of SM0');
  b.write32(FDEBUG, 0x1);
  assert.equal(b.read32(FDEBUG), 0x1, 'still stalled: set again at once');
  b.write32(CH(0, 0xc) + 0x2000, 1); // resume: the FIFO drains, the stalled push lands
  b.runCycles(10);
  assert.equal(b.read32(FDEBUG), 0x1, 'sticky after the stall ends');
  b.write32(FDEBUG, 0x1);
  assert.equal(b.read32(FDEBUG), 0, 'cleared');
  b.runCycles(from + 40 * 400 - b.cycles);
  assert.equal(b.read32(FDEBUG), 0, 'no stall with the channel running');
  const st = words(b, BUF0, 64 - b.read32(CH(0, 8)));
  // 40 edges, two lost inside the stall: the stalled push carries the 9th edge's X
  assert.equal(st.length, 38);
  const d = diffs(st);
  assert.deepEqual(d.slice(0, 13), Array(13).fill(100));
  // X stands still during the stall: the next edge after the lost ones is less than 3 periods on
  assert.ok(d[13] > 0 && d[13] < 300, `across the stall: ${d[13]}`);
  assert.deepEqual(d.slice(14), Array(d.length - 14).fill(100));
  // per state machine, per flag; clearing one leaves the others
  b.read32(RXF(3)); // empty: RXUNDER of SM3
  for (let i = 0; i < 5; i++) b.write32(TXF(2), i); // SM2 off: the 5th overflows
  // SM2: `pull block` in a loop of its own at address 10; it takes the 4 words, then stalls
  b.write32(INSTR(10), 0x80a0);
  b.write32(SM(2, 4), (10 << 12) | (10 << 7));
  b.write32(SM(2, 0x10), 0x000a); // SM2_INSTR: jmp 10
  b.write32(CTRL, 0b111);
  b.runCycles(100);
  assert.equal((b.read32(FLEVEL) >>> 16) & 0xf, 0, 'TX FIFO of SM2 drained');
  const flags = (1 << (8 + 3)) | (1 << (16 + 2)) | (1 << (24 + 2));
  assert.equal(b.read32(FDEBUG), flags, 'RXUNDER SM3, TXOVER SM2, TXSTALL SM2');
  b.write32(FDEBUG, 1 << (16 + 2));
  assert.equal(b.read32(FDEBUG), flags & ~(1 << (16 + 2)), 'only TXOVER cleared');
  b.write32(FDEBUG, 1 << (8 + 3));
  assert.equal(b.read32(FDEBUG), 1 << (24 + 2), 'TXSTALL set again while SM2 waits');
});

test(`DMA sniffer: 32-bit sum of the words the sniffed channel moves, only with EN, its DMACH and the channel's SNIFF_EN (${fast ? 'fast path' : 'lock-step'})`, () => {
  const { b, s0, s1, t0 } = capture({ sniffCh: 0, fast });
  const sum = (v, f = (x) => x) => v.reduce((s, x) => (s + f(x)) >>> 0, 0);
  const bswap = (x) => (((x & 0xff) << 24) | ((x & 0xff00) << 8) | ((x >>> 8) & 0xff00) | (x >>> 24)) >>> 0;
  const seed = 0xfffff000; // the sum wraps
  b.write32(SNIFF_DATA, seed);
  b.write32(SNIFF_CTRL, 1 | (0 << 1) | (0xf << 5));
  assert.equal(b.read32(SNIFF_CTRL), 0x1e1, 'reads back');
  const from = t0 + 1001;
  s0.square({ freq: 1, clk: 400, from, periods: 40 });
  s1.square({ freq: 1, clk: 1000, from, periods: 16 });
  const at = (k) => b.runCycles(from + k * 400 - 200 - b.cycles);
  at(10);
  const ch0 = () => words(b, BUF0, 64 - b.read32(CH(0, 8)));
  const ch1 = () => words(b, BUF1, 64 - b.read32(CH(1, 8)));
  assert.equal(ch0().length, 10);
  assert.equal(b.read32(SNIFF_DATA), (seed + sum(ch0())) >>> 0, 'channel 0 summed, channel 1 not');
  // transformed on the way to the bus only
  b.write32(SNIFF_CTRL, 0x1e1 | (1 << 11));
  assert.equal(b.read32(SNIFF_DATA), ~(seed + sum(ch0())) >>> 0, 'OUT_INV');
  b.write32(SNIFF_CTRL, 0x1e1);
  // EN off: nothing added
  b.write32(SNIFF_DATA, 7);
  b.write32(SNIFF_CTRL, 0x1e0);
  at(15);
  assert.equal(b.read32(SNIFF_DATA), 7, 'EN off');
  // DMACH 1 while channel 1 has no SNIFF_EN: nothing; with it (atomic set): its words, byte-swapped
  b.write32(SNIFF_CTRL, 0x1e1 | (1 << 1) | (1 << 9));
  at(20);
  assert.equal(b.read32(SNIFF_DATA), 7, 'channel 1 without SNIFF_EN');
  const n1 = ch1().length;
  b.write32(CH(1, 0xc) + 0x2000, 1 << 23);
  at(30);
  const added = ch1().slice(n1);
  assert.ok(added.length >= 3);
  assert.equal(b.read32(SNIFF_DATA), (7 + sum(added, bswap)) >>> 0, 'channel 1, BSWAP');
  b.write32(SNIFF_DATA, 0x12345678);
  b.write32(SNIFF_CTRL, 0x1e0 | (1 << 10));
  assert.equal(b.read32(SNIFF_DATA), 0x1e6a2c48, 'OUT_REV');
  // what is not modelled is refused
  assert.throws(() => b.write32(SNIFF_CTRL, 1 | (0x0 << 5)), /CALC 0x0 is not modelled/);
  b.write32(SNIFF_CTRL, 0x1e1);
  b.write32(CH(0, 0xc), 1 | (0 << 2) | (1 << 5) | (4 << 15) | (1 << 23)); // byte transfers, sniffed
  assert.throws(() => at(34), /8-bit transfers of channel 0 are not modelled/);
});
}

// The fast path against the lock-step model, without the firmware: channels
// into fixed RAM words as the firmware sets them up, sampled at many cycles
// (count, word, sniffer, FDEBUG, INTR, FLEVEL at the end). Each case is one
// thing the fast path must hand over to lock-step at the right cycle or
// compute across.
test('fast path and lock-step model show the same capture at every sampled cycle', () => {
  const cases = [
    { name: 'square waves, phases of exactly 4 cycles on SM0, 1000-cycle period on SM1', sig: (s0, s1, t) => {
      s0.square({ freq: 1, clk: 8, from: t, periods: 3000 });
      s1.square({ freq: 1, clk: 1000, duty: 0.9, from: t + 3, periods: 30 });
    } },
    { name: 'duty 1 %, non-integer period, gaps between bursts', sig: (s0, s1, t) => {
      s0.square({ freq: 1, clk: 777.7, duty: 0.01, from: t, periods: 20 });
      s0.square({ freq: 1, clk: 53.3, duty: 0.5, from: t + 30000, periods: 200 });
    } },
    { name: 'glitches of 1-3 cycles and phases of 3 cycles between clean edges', sig: (s0, s1, t) => {
      s0.square({ freq: 1, clk: 400, from: t, periods: 5 });
      s0.pulse(t + 2500, 1).pulse(t + 2600, 2, 0).pulse(t + 2700, 3);
      s0.square({ freq: 1, clk: 6, from: t + 3000, periods: 50 });
      s0.square({ freq: 1, clk: 300, from: t + 4000, periods: 40 });
    } },
    { name: 'jitter that sometimes makes phases under 4 cycles', sig: (s0, s1, t) => {
      s0.square({ freq: 1, clk: 30, from: t, jitter: 12, seed: 5, periods: 800 });
      s1.square({ freq: 1, clk: 500, from: t, jitter: 20, seed: 9, periods: 40 });
    } },
    { name: 'channel paused 40 and 400 cycles (FIFO fills, the machine stalls)', sig: (s0, s1, t) => {
      s0.square({ freq: 1, clk: 40, from: t, periods: 1000 });
    }, at: [[5000, (b) => b.write32(CH(0, 0xc) + ATOMIC_CLR, 1)], [5040, (b) => b.write32(CH(0, 0xc) + 0x2000, 1)],
      [9000, (b) => b.write32(CH(0, 0xc) + ATOMIC_CLR, 1)], [9400, (b) => b.write32(CH(0, 0xc) + 0x2000, 1)]] },
    { name: 'phases of 3 and 4 cycles, the channel paused for a few cycles at every sample (read right after resuming)', sig: (s0, s1, t) => {
      s0.square({ freq: 1, clk: 7, duty: 3 / 7, from: t, periods: 3000 });
    }, pauses: true },
    { name: 'transfer count runs out (completion interrupt raw bit), X wraps', sig: (s0, s1, t) => {
      s0.square({ freq: 1, clk: 100, from: t, periods: 600 });
    }, count: 50, poke: [[20000, (b) => { b.mcu.pio[0].machines[0].x = 40; }]] },
  ];
  for (const c of cases) {
    const run = (fast) => {
      const { b, pio, s0, s1, t0 } = capture({ fast, count: c.count ?? 0xffffffff, sniffCh: 0, words: true });
      b.write32(SNIFF_CTRL, 0x1e1);
      c.sig(s0, s1, t0 + 1001);
      for (const [dt, fn] of c.at ?? []) b.schedule(t0 + dt, () => fn(b));
      for (const [dt, fn] of c.poke ?? []) b.schedule(t0 + dt, () => pio.poke(() => fn(b)));
      const out = [];
      for (let k = 0; k < 400; k++) {
        b.runCycles(c.pauses ? 1 + (k % 13) : 37 + ((k * 7919) % 113));
        if (c.pauses) {
          b.write32(CH(0, 0xc) + ATOMIC_CLR, 1);
          b.runCycles(1 + (k % 9));
          b.write32(CH(0, 0xc) + 0x2000, 1);
        }
        out.push([b.cycles, b.read32(CH(0, 8)), b.read32(BUF0), b.read32(CH(1, 8)), b.read32(BUF1), b.read32(SNIFF_DATA), b.read32(FDEBUG), b.read32(DMA + 0x400)]);
      }
      out.push(b.read32(FLEVEL));
      return { out, pio };
    };
    const lock = run(false);
    const fast = run(true);
    assert.deepEqual(fast.out, lock.out, c.name);
    assert.ok(fast.pio.fastEntered > 0, `${c.name}: fast path taken`);
  }
});

// The phase watch goes along with the fast edge machine on its pin. Sampled
// at many cycles, each way: the IRQ flag (read and cleared, as the firmware's
// gate evaluation does; this stays in the fast path), and in the second pass
// also both machines' PC, which sends the fast path back to lock-step at
// that cycle (the watch's PC, stall and next issue cycle are compared there).
test('phase watch on state machine 2: the same IRQ flag and state at every sampled cycle in the fast path as in lock-step', () => {
  const cases = [
    { name: 'phases of exactly 4 cycles (clk_sys / 8): never flagged', flagged: false, sig: (s0, t) => s0.square({ freq: 1, clk: 8, from: t, periods: 4000 }) },
    { name: 'high phase of exactly 4 cycles, then a low one', flagged: false, sig: (s0, t) => {
      s0.square({ freq: 1, clk: 100, duty: 0.04, from: t, periods: 150 });
      s0.square({ freq: 1, clk: 100, duty: 0.96, from: t + 16000, periods: 150 });
    } },
    { name: 'low phases of 3 cycles between high ones of 4: flagged', flagged: true, sig: (s0, t) => s0.square({ freq: 1, clk: 7, duty: 4 / 7, from: t, periods: 4000 }) },
    { name: 'glitches of 1-3 cycles, both levels, between clean edges', flagged: true, sig: (s0, t) => {
      s0.square({ freq: 1, clk: 400, from: t, periods: 10 });
      for (let i = 0; i < 12; i++) s0.pulse(t + 4200 + 700 * i, 1 + (i % 3), i % 2);
      s0.square({ freq: 1, clk: 53.3, from: t + 13000, periods: 300 });
    } },
    { name: 'jitter that sometimes makes phases under 4 cycles', flagged: true, sig: (s0, t) => s0.square({ freq: 1, clk: 30, from: t, jitter: 12, seed: 5, periods: 800 }) },
  ];
  for (const c of cases) {
    for (const addr of [false, true]) {
      const run = (fast) => {
        const { b, pio, s0, t0 } = capture({ fast, count: 0xffffffff, words: true, watch: true, dma: [0] });
        c.sig(s0, t0 + 1001);
        const out = [];
        for (let k = 0; k < 300; k++) {
          b.runCycles(37 + ((k * 7919) % 113));
          const irq = b.read32(IRQ);
          if (irq) b.write32(IRQ, irq);
          const row = [b.cycles, irq, b.read32(CH(0, 8)), b.read32(BUF0), b.read32(FDEBUG)];
          if (addr) {
            row.push(b.read32(SM_ADDR(0)), b.read32(SM_ADDR(2)));
            const w = pio.sm[2];
            row.push(w.sm.waiting, w.next, !!w.pinWait);
          }
          out.push(row);
        }
        return { out, pio };
      };
      const lock = run(false);
      const fast = run(true);
      const what = `${c.name}${addr ? ', PC read' : ''}`;
      assert.equal(lock.out.some((r) => r[1] & 1), c.flagged, `${what}: flagged in lock-step`);
      assert.deepEqual(fast.out, lock.out, what);
      assert.ok(fast.pio.fastEntered > (addr ? 10 : 0), `${what}: fast path taken ${fast.pio.fastEntered} times`);
      assert.ok(addr || c.flagged || fast.pio.steps < lock.pio.steps / 2, `${what}: ${fast.pio.steps} PIO steps, lock-step ${lock.pio.steps}`);
    }
  }
});
