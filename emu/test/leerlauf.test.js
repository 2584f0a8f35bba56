'use strict';
// Skipping idle main-loop passes (skipIdle) changes nothing the outside sees.
// The same scenario runs twice from the same state, once with skipping and
// once plainly, each in a worker thread of its own (side by side: the plain
// run is the slow one). Both use the fast capture path. Power-on up to the
// running edge program is shared (with skipping); there the timer is set to
// 60 ms before the end of the start phase, so that both runs go through the
// start phase's loop (it polls the timer) with a signal present, its end and
// the main loop; then the plain run drops the skipper.
//
// Scenario, gate poked to 40 ticks so that each frequency gets several gates:
// 3 Hz (every gate waits for the next edge), 1 kHz, a gap of 0.3 s (the gate
// re-reads an unmoved capture on every pass), 10 kHz, then silence; 1 s
// of device time.
//
// What must be identical, to the cycle: every capture the firmware reads
// (cycle, time stamp and count), the F1_ergebnis sequence, every serial byte
// with its start and end cycle, every LED edge, the end of the start phase.
// The skipper takes an interrupt at the instruction boundary where the chip
// takes it: an alarm that falls inside a pass it would jump is fired at its
// own time, and if it makes an interrupt pending the pass runs for real up
// to that boundary (a skipper that took it at the next pass boundary moved
// the gate tick, the LED and the serial lines by up to two passes).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { isMainThread, workerData, parentPort } = require('worker_threads');
const { imArbeiter } = require('../lib/arbeiter');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');

function scenario(skipIdle) {
  const { Board } = require('../lib/board');
  const { PioModel } = require('../lib/pio');
  const { SignalSource } = require('../lib/signal');
  const { LedProbe } = require('../lib/led');
  const { Lcd } = require('../lib/lcd');
  const b = new Board({ elf: FW_ELF, skipIdle: true });
  new Lcd(b);
  const pio = new PioModel(b, { lazy: true });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main not reached');
  b.write32('F1_messzeit', 40);
  if (!b.runUntil(() => b.mcu.pio[0].machines[0].enabled, { maxCycles: 2e8 })) throw new Error('PIO not started');
  // 60 ms before the end of the start phase (TIMELW, then TIMEHW), the millisecond alarm re-armed
  const ende = 2000000;
  b.write32(0x40054004, ende - 60000);
  b.write32(0x40054000, 0);
  b.write32(0x40054010, ende - 60000 + 500);
  b.runMs(1);
  if (!skipIdle) b.leerlauf = null;
  const startEnde = [];
  const sperre = b.sym('ausgabe_sperre');
  b.addAccessHook(sperre, sperre + 1, (a, w) => {
    if (w && b.mcu.core.IPSR === 0 && startEnde.length === 0) startEnde.push(b.cycles);
  });
  const clk = b.clkSys;
  const sig = new SignalSource(b, pio);
  const led = new LedProbe(b);
  const reads = []; // captures with new edges: [cycle, count, stamp]
  const ergebnis = []; // F1_ergebnis as left by the evaluation before each of them
  let lastCount = -1;
  b.addAccessHook(0x5000001c, 0x50000020, (a, w) => {
    if (w) return;
    const count = b.read32(0x5000001c);
    if (count === lastCount) return;
    lastCount = count;
    reads.push([b.cycles, count, b.read32('F1_time_stamp')]);
    ergebnis.push(b.readDouble('F1_ergebnis'));
  });
  let t = b.cycles + 1000;
  const seg = (freq, ms) => {
    const until = t + Math.round((ms * clk) / 1000);
    if (freq) sig.square({ freq, clk, from: t, until });
    t = until;
  };
  seg(3, 340);
  let startSkipped = null;
  while (startEnde.length === 0) b.runMs(1); // (runUntil would run every pass)
  if (b.leerlauf) startSkipped = b.leerlauf.stats.skippedCycles;
  seg(1000, 160);
  seg(0, 300);
  seg(10000, 160);
  b.runCycles(t + 0.05 * clk - b.cycles);
  ergebnis.push(b.readDouble('F1_ergebnis'));
  return {
    reads,
    ergebnis,
    text: b.uart0.text(),
    wire: b.uart0.sent.map((e) => [e.byte, e.startCycle, e.endCycle]),
    on: led.on,
    off: led.off,
    edges: sig.falls.length,
    cycles: b.cycles,
    startEnde,
    startSkipped,
    stats: b.leerlauf ? b.leerlauf.stats : null,
  };
}

if (!isMainThread) {
  parentPort.postMessage(scenario(workerData.skipIdle));
} else {
  const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
  const run = (skipIdle) => imArbeiter(__filename, { skipIdle });

  test('skipping idle passes: same captures, results, serial wire and LED as running every pass', { skip }, async () => {
    const [fast, plain] = await Promise.all([run(true), run(false)]);
    assert.ok(fast.stats.polls > 0, 'the display delay loop jumped too');
    // the scenario did what it is for
    assert.ok(fast.stats.skippedCycles > 0.8 * (fast.cycles - fast.reads[0][0]), 'most of the time skipped');
    assert.ok(fast.startSkipped > 0.5 * 0.059 * 150e6, `start phase mostly skipped (${fast.startSkipped} cycles)`);
    assert.equal(fast.startEnde.length, 1);
    assert.ok(plain.reads.length >= 9, `${plain.reads.length} evaluations`);
    assert.match(plain.text, /1\.000000 kHz\r\n[\s\S]*10\.00000 kHz\r\n/);
    assert.equal(fast.edges, plain.edges);

    assert.deepEqual(
      fast.reads.map((r) => r.slice(1)),
      plain.reads.map((r) => r.slice(1)),
      'captures',
    );
    assert.deepEqual(fast.ergebnis, plain.ergebnis, 'F1_ergebnis');
    assert.equal(fast.text, plain.text, 'serial text');
    assert.deepEqual(fast.startEnde, plain.startEnde, 'end of the start phase');
    assert.deepEqual(fast.reads, plain.reads, 'capture reads with their cycles');
    assert.deepEqual(fast.wire, plain.wire, 'serial bytes with their cycles');
    assert.deepEqual(fast.on, plain.on, 'LED on');
    assert.deepEqual(fast.off, plain.off, 'LED off');
    assert.equal(fast.cycles, plain.cycles);
    assert.ok(fast.stats.exactInterrupts > 50, `interrupts taken inside a jumped pass: ${fast.stats.exactInterrupts}`);
  });
}

// The display's delay loop polls the PWM wrap flag and divides clk_sys by a
// million once a microsecond: its whole passes are made without their
// instructions, a poll is jumped up to the next clock alarm, and a division
// with arguments seen before is replayed. With the
// pass skipping itself switched off (every interrupt then comes at its own
// instruction) the display's set-up and first screens must take the very same
// cycles as running every instruction: the cycle of every clear of the wrap
// flag, the screen, the end cycle.
if (isMainThread) {
test('a loop polling the PWM wrap flag is jumped, a repeated division replayed, with every cycle the same', { skip: fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)' }, () => {
  const { Board } = require('../lib/board');
  const { PioModel } = require('../lib/pio');
  const { Lcd } = require('../lib/lcd');
  const run = (polls) => {
    const b = new Board({ elf: FW_ELF, skipIdle: polls });
    new PioModel(b, { lazy: true });
    const lcd = new Lcd(b);
    const clears = [];
    b.addAccessHook(0x400500a4, 0x400500a8, (a, w) => w && clears.push(b.cycles));
    b.boot({ throwOnError: true });
    if (polls) b.leerlauf._probe = () => 0; // no pass skipping, polls only
    b.runMs(300);
    return { clears, lines: lcd.lines(), cycles: b.cycles, stats: b.leerlauf && b.leerlauf.stats };
  };
  const plain = run(false);
  const polls = run(true);
  // most delay passes made without their instructions, the rest polled and divided
  assert.ok(polls.stats.delayPasses > 100000 && polls.stats.polls > 100 && polls.stats.divisions > 100, JSON.stringify(polls.stats));
  assert.ok(plain.clears.length > 100000, `${plain.clears.length} delay passes`);
  assert.deepEqual(polls.lines, plain.lines);
  assert.equal(polls.clears.length, plain.clears.length);
  for (let i = 0; i < plain.clears.length; i++) if (polls.clears[i] !== plain.clears[i]) assert.fail(`delay pass ${i}: cycle ${polls.clears[i]}, every instruction ${plain.clears[i]}`);
  assert.equal(polls.cycles, plain.cycles);
});
}

// From power-on through the display's set-up and the waits before the
// capture starts, with an input on the pin all along (each of its edges is
// an event that ends a jump, one every 500 us), at both clocks:
// skipping (delay passes made without their instructions, polls, divisions,
// idle passes) with the fast capture path against running every instruction
// with the lock-step PIO model.
// Serial bytes with their cycles, LED edges, every display transfer with its
// time, every clear of the wrap flag and the end cycle must be the same.
if (isMainThread) {
test('start phase with an input: the same wire, LED, display and cycles with skipping as without', { skip: fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)' }, () => {
  const { Board } = require('../lib/board');
  const { PioModel } = require('../lib/pio');
  const { Lcd } = require('../lib/lcd');
  const { LedProbe } = require('../lib/led');
  const { SignalSource } = require('../lib/signal');
  const run = (turbo, skip) => {
    const b = new Board({ elf: FW_ELF, skipIdle: skip, straps: turbo ? { 15: 'low' } : {} });
    const pio = new PioModel(b, { lazy: true, fast: skip });
    const lcd = new Lcd(b);
    const led = new LedProbe(b);
    const clears = [];
    b.addAccessHook(0x400500a4, 0x400500a8, (a, w) => w && clears.push(b.cycles));
    b.boot({ throwOnError: true });
    new SignalSource(b, pio).square({ freq: 1e3, clk: b.clkSys, from: 20000 });
    b.runMs(260);
    return { wire: b.uart0.sent.map((e) => [e.byte, e.startCycle, e.endCycle]), on: led.on, off: led.off, lcd: lcd.log.map((e) => [e.op, e.rs, e.value, e.at]), clears, cycles: b.cycles, stats: b.leerlauf && b.leerlauf.stats };
  };
  for (const turbo of [false, true]) {
    const plain = run(turbo, false);
    const skip = run(turbo, true);
    assert.ok(skip.stats.delayPasses > 10000, JSON.stringify(skip.stats));
    assert.ok(plain.lcd.length > 100 && plain.clears.length > 100000, `${plain.lcd.length} transfers, ${plain.clears.length} delay passes`);
    assert.deepEqual(skip.wire, plain.wire);
    assert.deepEqual([skip.on, skip.off], [plain.on, plain.off]);
    assert.deepEqual(skip.lcd, plain.lcd);
    assert.equal(skip.clears.length, plain.clears.length);
    for (let i = 0; i < plain.clears.length; i++) if (skip.clears[i] !== plain.clears[i]) assert.fail(`${turbo ? 300 : 150} MHz, delay pass ${i}: cycle ${skip.clears[i]}, every instruction ${plain.clears[i]}`);
    assert.equal(skip.cycles, plain.cycles);
  }
});
}
