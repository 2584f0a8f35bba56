'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Board } = require('../lib/board');
const { Asm, makeImage, jumpBoot2 } = require('../lib/thumb');

// Flash program that writes (address, value) pairs in order, then spins at 'done'.
function writeList(pairs) {
  const a = new Asm(0x10000100);
  a.ldrl(0, 'table').label('loop').ldr(1, 0).cmp(1, 0).beq('done').ldr(2, 0, 4).str(2, 1).adds(0, 8).b('loop');
  a.label('done').b('done').pool().label('table');
  for (const [addr, v] of pairs) a.word(addr).word(v);
  a.word(0).word(0);
  const code = a.build();
  return { image: makeImage({ boot2: jumpBoot2(), code }), done: a.addr('done') };
}

// Crystal on, PLL_SYS at FBDIV/PRIM, clk_ref from the crystal, clk_sys from the PLL.
const clockUp = (fbdiv, prim) => [
  [0x40024000, 0xaa0],
  [0x40026000, 0xfab000],
  [0x40028000, 1],
  [0x40028008, fbdiv],
  [0x4002800c, prim],
  [0x4002b004, 0x21],
  [0x40008030, 2],
  [0x4000803c, 0],
  [0x4000a03c, 1],
];

test('clk_sys follows the clock registers and device time sums cycles at their clock', () => {
  const cases = [
    { name: '12 MHz crystal', straps: {}, writes: clockUp(50, 0x22000), seen: [12e6, 150e6] },
    { name: '10 MHz crystal, then retuned', straps: { 14: 'low' }, writes: [...clockUp(50, 0x22000), [0x40028008, 60]], seen: [10e6, 125e6, 150e6] },
    { name: 'turbo', straps: {}, writes: [...clockUp(50, 0x22000), [0x4002800c, 0x21000]], seen: [12e6, 150e6, 300e6] },
  ];
  for (const c of cases) {
    const { image, done } = writeList(c.writes);
    const b = new Board({ image, straps: c.straps });
    assert.equal(b.clkSys, 6.5e6, 'ring oscillator until the firmware switches');
    const segments = [];
    let from = 0;
    let f = b.clkSys;
    b.mcu.addClockListener((nf) => {
      segments.push([b.cycles - from, f]);
      from = b.cycles;
      f = nf;
    });
    b.boot();
    assert.ok(b.runUntilPc(done, { maxCycles: 10000 }), c.name);
    assert.deepEqual(segments.slice(1).map((s) => s[1]), c.seen.slice(0, -1), `${c.name}: clocks on the way`);
    assert.equal(b.clkSys, c.seen[c.seen.length - 1], c.name);
    segments.push([b.cycles - from, f]);
    const expected = segments.reduce((t, [n, hz]) => t + (n * 1e9) / hz, 0);
    assert.ok(Math.abs(b.timeNs - expected) < 1e-6, `${c.name}: ${b.timeNs} vs ${expected}`);
    // A millisecond at the final clock is clk_sys / 1000 cycles, to the instruction.
    const c0 = b.cycles;
    const t0 = b.timeNs;
    b.runMs(1);
    assert.ok(b.timeNs - t0 >= 1e6 - 1e-6);
    assert.ok(b.cycles - c0 - b.clkSys / 1000 < 4, `${c.name}: ${b.cycles - c0} cycles`);
    // and the simulation clock the peripherals use agrees with device time
    assert.ok(Math.abs(b.mcu.clock.nanos - b.timeNs) < 1e-3);
  }
});

test('scheduled events fire in cycle order at the first instruction boundary at or after their cycle', () => {
  const { image } = writeList([]);
  const b = new Board({ image });
  b.boot();
  const fired = [];
  const ev = (name) => (cycle) => fired.push([name, cycle]);
  b.schedule(1000, ev('a'));
  b.schedule(500, (cycle) => {
    fired.push(['b', cycle]);
    b.schedule(700, ev('c')); // scheduled from an event
    b.schedule(cycle, ev('now')); // due at once: same boundary
  });
  b.schedule(1000, ev('a2'));
  b.schedule(5000, ev('late')).cancel();
  b.schedule(2000, ev('end'));
  b.runCycles(2000);
  assert.deepEqual(fired.map((f) => f[0]), ['b', 'now', 'c', 'a', 'a2', 'end']);
  const at = { b: 500, now: 500, c: 700, a: 1000, a2: 1000, end: 2000 };
  for (const [name, cycle] of fired) {
    assert.ok(cycle >= at[name] && cycle < at[name] + 4, `${name} at ${cycle}`);
  }
  assert.ok(b.cycles >= 2000 && b.cycles < 2004);
  b.runCycles(5000);
  assert.equal(fired.length, 6, 'cancelled event does not fire');
});

test('a sleeping core lets time pass to the exact event cycle and wakes on an alarm interrupt', () => {
  // Arm timer alarm 0, enable IRQ 0 in the NVIC with interrupts masked (PRIMASK), then WFI.
  const a = new Asm(0x10000100);
  a.ldrl(0, 0x40054000).ldr(1, 0, 0x0c).ldrl(2, 2000).addsr(1, 1, 2).str(1, 0, 0x10);
  a.ldrl(0, 0xe000e100).movs(1, 1).str(1, 0).movs(1, 1).mov(0, 0);
  a.cpsid(); // masked: the interrupt only ends the WFI, no handler is needed
  a.wfi().label('woke').b('woke');
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code: a.build() }) });
  b.boot();
  b.write32(0x40054038, 1); // INTE alarm 0
  const fired = [];
  b.schedule(1234, (c) => fired.push(c));
  b.runCycles(1000);
  assert.equal(b.mcu.core.waiting, true);
  b.runCycles(1000);
  assert.deepEqual(fired, [1234], 'exactly at the cycle while asleep');
  assert.ok(b.runUntil(() => !b.mcu.core.waiting, { maxCycles: 1e6 }));
  assert.ok(b.timeUs >= 2000 && b.timeUs < 2001, `woke at ${b.timeUs} us`);
});

test('access hooks run before the access, for every width and alias, and only for their range', () => {
  const BOD = 0x40064004;
  const a = new Asm(0x10000100);
  a.ldrl(0, 0x40064000).ldrl(3, 0x20000100);
  a.ldr(1, 0, 4).str(1, 3, 0); // read BOD (hook changes it first)
  a.ldr(1, 0, 0); // VREG: outside the hook range
  a.ldrl(2, 0x40066004).movs(1, 0x10).str(1, 2, 0); // set alias of BOD
  a.strb(1, 0, 4).ldrh(1, 0, 4); // byte write, halfword read
  a.movs(1, 0x55).strb(1, 3, 8); // SRAM byte: processor-bus hook
  a.label('done').b('done');
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code: a.build() }) });
  const seen = [];
  b.addAccessHook(BOD, BOD + 4, (addr, write) => {
    seen.push([addr, write]);
    if (seen.length === 1) b.vreg.regs[4] = 0x1234;
  });
  const sram = [];
  b.addAccessHook(0x20000108, 0x2000010c, (addr, write) => sram.push([addr, write, b.mcu.readUint8(0x20000108)]));
  b.boot();
  assert.ok(b.runUntilPc(a.addr('done'), { maxCycles: 1000 }));
  assert.equal(b.read32(0x20000100), 0x1234, 'hook ran before the read');
  assert.deepEqual(seen, [
    [BOD, false],
    [0x40066004, true],
    [BOD, true],
    [BOD, false],
  ]);
  assert.deepEqual(sram, [[0x20000108, true, 0]], 'SRAM hook saw the value before the write');
  assert.equal(b.read8(0x20000108), 0x55);
  // board reads run peripheral hooks too
  b.read32(BOD);
  assert.equal(seen.length, 5);
});
