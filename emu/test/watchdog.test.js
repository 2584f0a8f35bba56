'use strict';
// The watchdog: the emulated block counting as the chip does, and the
// firmware's use of it. Every other scenario runs without allowWatchdogReset,
// so any watchdog restart there fails it (the stuck display included).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { Board } = require('../lib/board');
const { Asm, makeImage, jumpBoot2 } = require('../lib/thumb');
const { einschalten, FW_ELF } = require('../lib/geraet');

const WD = 0x40058000;
const PSM_WDSEL = 0x40010008;
const ENABLE = 1 << 30;
const TRIGGER = 1 << 31;
const code = new Asm(0x10000100).label('s').b('s').build();
const leer = (opts = {}) => {
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code }), ...opts });
  b.boot();
  b.runUs(10);
  return b;
};

test('counter: two off per microsecond tick, paused by ENABLE or TICK; with WDSEL 0 it fires and resets nothing', () => {
  const b = leer();
  b.write32(WD + 0x2c, 0x20c); // TICK: enabled, 12 cycles
  b.write32(WD + 0x04, 2000); // LOAD
  b.write32(WD + 0x00, ENABLE);
  b.runUs(100);
  assert.equal(b.read32(WD) & 0xffffff, 1800);
  b.write32(WD + 0x3000, ENABLE); // disable through the clear alias: paused
  b.runUs(50);
  assert.equal(b.read32(WD) & 0xffffff, 1800);
  b.write32(WD + 0x2000, ENABLE);
  b.write32(WD + 0x2c, 0x00c); // tick stopped: paused
  b.runUs(50);
  assert.equal(b.read32(WD) & 0xffffff, 1800);
  b.write32(WD + 0x2c, 0x20c);
  const t0 = b.timeUs;
  assert.ok(b.runUntil(() => b.watchdog.fired.length > 0, { maxCycles: 1e6 }));
  assert.ok(Math.abs(b.timeUs - t0 - 900) <= 1, `${b.timeUs - t0} us`);
  assert.equal(b.read32(WD + 0x08), 1, 'REASON.TIMER');
  b.runUs(20);
  assert.equal(b.watchdog.restarts, 0);
  assert.ok(b.pc >= 0x10000100 && b.pc < 0x10000110, 'still in its loop');
});

test('TRIGGER with every domain but the oscillators selected restarts the chip: boot block again, clocks, NVIC and blocks reset, scratch and SRAM kept', () => {
  const b = leer({ allowWatchdogReset: true });
  b.write32(0x40028008, 125); // PLL FBDIV: the PLL leaves its reset state
  b.write32(WD + 0x0c, 0x1234); // SCRATCH0
  b.write32(0x20001000, 0xcafe);
  b.write32(0xe000e100, 1 << 4); // NVIC ISER
  b.write32(PSM_WDSEL, 0x1fffc);
  b.write32(WD, TRIGGER);
  b.runCycles(2);
  assert.equal(b.watchdog.restarts, 1);
  assert.equal(b.read32(WD + 0x08), 2, 'REASON.FORCE');
  assert.equal(b.read32(WD + 0x0c), 0x1234);
  assert.equal(b.read32(0x20001000), 0xcafe);
  assert.equal(b.read32(0x40028008), 0, 'FBDIV back at reset');
  assert.equal(b.read32(0xe000e100), 0, 'no interrupt enabled');
  assert.equal(b.mcu.core.VTOR, 0);
  assert.ok(b.pc >= 0x20041f00 && b.pc < 0x20042000, `pc 0x${b.pc.toString(16)} in the boot block`);
  assert.equal(b.timer.timeUs < 5, true, 'timer back at 0');
});

test('a restart the scenario does not allow, or a partial WDSEL, fails at once', () => {
  const b = leer();
  b.write32(PSM_WDSEL, 0x1fffc);
  assert.throws(() => b.write32(WD, TRIGGER), /watchdog reset \(force\)/);
  const c = leer({ allowWatchdogReset: true });
  c.write32(PSM_WDSEL, 1 << 15);
  assert.throws(() => c.write32(WD, TRIGGER), /resets part of the chip/);
});

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

// Device time of every LOAD write (a feed) of the firmware.
function fuetterungen(d) {
  const t = [];
  d.b.addAccessHook(WD + 4, WD + 8, (a, w) => w && t.push(d.b.timeNs));
  return t;
}

test('firmware: a hung main loop restarts the counter 3 s after its last feed, which then starts as after power-on', { skip }, () => {
  const d = einschalten({ freq: 1000, allowWatchdogReset: true });
  const feeds = fuetterungen(d);
  d.bis(0.6);
  assert.equal(d.b.read32(PSM_WDSEL), 0x1fffc);
  assert.ok(d.b.read32(WD) & ENABLE, 'enabled');
  const vorher = d.zeilen().length;
  assert.equal(vorher, 1);
  // the main loop hangs in an endless loop of its own; interrupts go on
  assert.ok(d.b.runUntil(() => d.b.mcu.core.IPSR === 0));
  d.b.write16(0x20041000, 0xe7fe); // b .
  d.b.mcu.core.PC = 0x20041000;
  d.bis(4.45);
  assert.equal(d.b.watchdog.restarts, 1);
  const feuer = d.b.watchdog.fired[0];
  assert.equal(feuer.reason, 'timer');
  const letzte = feeds.filter((t) => t < feuer.ns).pop();
  assert.ok(Math.abs(feuer.ns - letzte - 3e9) < 2e3, `${(feuer.ns - letzte) / 1e9} s after the last feed`);
  // splash, then results of the true input again (the first evaluation only sets the baseline)
  assert.ok(d.wann(['Ravo Varek-Tolum', 'V1.0x 2022-05-14'], feuer.ns / 1e9) !== null, 'splash again');
  const neu = d.zeilen().slice(vorher).filter((z) => z.t > feuer.ns);
  assert.ok(neu.length >= 2, `${neu.length} lines after the restart`);
  for (const z of neu) assert.equal(z.text, '1.000000 kHz');
  assert.ok(neu[0].t - feuer.ns < 0.7e9, 'first line within 0.7 s of the restart');
});

test('firmware: an interrupt without a handler of its own restarts at once', { skip }, () => {
  const d = einschalten({ freq: 1000, allowWatchdogReset: true });
  d.bis(0.3);
  d.b.write32(0xe000e100, 1 << 6); // XIP_IRQ enabled
  d.b.write32(0xe000e200, 1 << 6); // and pending
  const t = d.b.timeNs;
  d.bis(0.301);
  assert.equal(d.b.watchdog.restarts, 1);
  assert.equal(d.b.watchdog.fired[0].reason, 'force');
  assert.ok(d.b.watchdog.fired[0].ns - t < 1e3, 'within a microsecond');
});

test('firmware, powered on through the genuine boot ROM: a restart runs the ROM again, which takes the chip out of continuous-read mode, and the counter measures again', { skip }, () => {
  const d = einschalten({ freq: 1000, allowWatchdogReset: true, romBoot: true });
  d.bis(0.3);
  const vorher = d.zeilen().length;
  let imLesemodus = null;
  d.b.onRestart(() => (imLesemodus = d.b.flash.continuous));
  d.b.write32(0xe000e100, 1 << 6); // XIP_IRQ enabled and pending: its default handler restarts
  d.b.write32(0xe000e200, 1 << 6);
  d.bis(1.5);
  assert.equal(d.b.watchdog.restarts, 1);
  assert.equal(imLesemodus, true, 'the chip was left in continuous-read mode');
  const neu = d.zeilen().slice(vorher).map((z) => z.text);
  assert.ok(neu.length >= 2 && neu.every((z) => z === '1.000000 kHz'), neu.join(' | '));
  assert.deepEqual(d.b.flash.warnings, []);
  assert.deepEqual(d.b.flash.xipFaults, []);
});
