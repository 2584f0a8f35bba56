'use strict';
// The start phase with a fast input on from init_timer: before the capture
// starts nothing samples the pin, so the fast path's board puts its edges on
// it only when something reads it (GPIO_IN in the display's status reads),
// where the lock-step model wakes at every edge. Both with idle skipping,
// each in a worker thread of its own, at both clocks, through the display's
// set-up, the capture's start and the first results: the display's bus
// (every transfer with its cycle), every GPIO_IN the firmware reads with its
// cycle, the serial wire with its cycles and the cycle the capture starts at
// must be the same.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { isMainThread, workerData, parentPort } = require('worker_threads');
const { imArbeiter } = require('../lib/arbeiter');
const { FW_ELF } = require('../lib/gleichlauf');

function lauf({ fast, turbo }) {
  const { Board } = require('../lib/board');
  const { PioModel } = require('../lib/pio');
  const { SignalSource } = require('../lib/signal');
  const { Lcd } = require('../lib/lcd');
  const b = new Board({ elf: FW_ELF, straps: turbo ? { 15: 'low' } : {}, skipIdle: true });
  const pio = new PioModel(b, { lazy: true, fast });
  const lcd = new Lcd(b);
  const gelesen = [];
  const mcu = b.mcu;
  const d = Object.getOwnPropertyDescriptor(mcu, 'gpioValues') || Object.getOwnPropertyDescriptor(Object.getPrototypeOf(mcu), 'gpioValues');
  Object.defineProperty(mcu, 'gpioValues', {
    configurable: true,
    get() {
      const v = d.get.call(mcu);
      gelesen.push([mcu.core.cycles, v]);
      return v;
    },
  });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main not reached');
  b.writeVars({ F1_messzeit: 20 });
  if (!b.runUntilPc('init_timer', { maxCycles: 1e7 })) throw new Error('init_timer not reached');
  const clk = b.clkSys;
  // 1 MHz with 20 ns of jitter, 40 ns of it later, a gap
  const sig = new SignalSource(b, pio);
  const ms = (x) => Math.round((x * clk) / 1000);
  const t0 = b.cycles + 1000;
  sig.square({ freq: 1e6, clk, from: t0, until: t0 + ms(60), jitter: 20e-9 * clk, seed: 3 });
  sig.square({ freq: 1e6, clk, from: t0 + ms(61), until: t0 + ms(150), jitter: 40e-9 * clk, seed: 4 });
  sig.square({ freq: 2e6, clk, from: t0 + ms(151) });
  let start = null;
  b.addAccessHook(0x50200000, 0x50200004, (a, w) => {
    if (!w || start !== null) return;
    start = b.cycles;
    b.write8('ausgabe_sperre', 0); // the start phase ends at its next test: the display shows results
  });
  b.runMs(215);
  return {
    start,
    bus: lcd.log.map((e) => [e.op, e.rs, e.value, e.at]),
    gelesen,
    wire: b.uart0.sent.map((e) => [e.byte, e.startCycle, e.endCycle]),
    text: b.uart0.text(),
    zeilen: lcd.lines(),
  };
}

if (!isMainThread) {
  parentPort.postMessage(lauf(workerData));
} else {
  const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
  const run = (opts) => imArbeiter(__filename, opts);
  for (const turbo of [false, true]) {
    test(`${turbo ? 300 : 150} MHz: a 1 MHz input through the start phase is the same through the fast path as in lock-step`, { skip }, async () => {
      const [fast, lock] = await Promise.all([run({ fast: true, turbo }), run({ fast: false, turbo })]);
      assert.ok(lock.start !== null, 'the capture started');
      assert.ok(lock.gelesen.length > 1000 && lock.bus.length > 1000, `${lock.gelesen.length} GPIO_IN reads, ${lock.bus.length} bus transfers`);
      assert.ok((lock.text.match(/MHz\r\n/g) || []).length >= 2, lock.text);
      assert.equal(fast.start, lock.start);
      assert.equal(fast.gelesen.length, lock.gelesen.length);
      for (let i = 0; i < lock.gelesen.length; i++) {
        if (fast.gelesen[i][0] !== lock.gelesen[i][0] || fast.gelesen[i][1] !== lock.gelesen[i][1]) assert.deepEqual(fast.gelesen[i], lock.gelesen[i], `GPIO_IN read ${i}`);
      }
      assert.deepEqual(fast.bus, lock.bus);
      assert.deepEqual(fast.wire, lock.wire);
      assert.match(lock.zeilen.join('\n'), /MHz/, 'a result on the display');
      assert.deepEqual(fast.zeilen, lock.zeilen);
    });
  }
}
