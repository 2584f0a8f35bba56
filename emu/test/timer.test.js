'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Board } = require('../lib/board');
const { Asm, makeImage, jumpBoot2 } = require('../lib/thumb');

const T = 0x40054000;
const code = new Asm(0x10000100).label('s').b('s').build();

test('TIMELW then TIMEHW set the time; alarm 0 fires at the start of its microsecond, also across the wrap', () => {
  for (const start of [0, 0xfffffe00]) {
    const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code }) });
    b.boot();
    b.runUs(123.4);
    b.write32(T + 0x04, start); // TIMELW
    b.write32(T + 0x00, 7); // TIMEHW
    const t0 = b.read32(T + 0x0c);
    assert.equal(t0, start, 'TIMELR restarts from the written value');
    assert.equal(b.read32(T + 0x08), 7, 'TIMEHR latched by the TIMELR read');
    b.write32(T + 0x38, 1); // INTE
    b.write32(T + 0x10, (t0 + 1000) >>> 0); // ALARM0
    const set = b.timer.timeUs;
    assert.ok(b.runUntil(() => b.timer.intRaw & 1, { maxCycles: 1e6 }));
    const late = b.timer.timeUs - set;
    assert.equal(late, 1000, `start 0x${start.toString(16)}`);
    assert.ok(b.mcu.core.pendingInterrupts & 1, 'TIMER_IRQ_0 pending');
    b.write32(T + 0x3034, 1); // INTR through the clear alias: still write-1-to-clear
    b.write32(T + 0x34, 1);
    assert.equal(b.read32(T + 0x40), 0);
    assert.equal(b.read32(T + 0x0c) - ((start + 1000) >>> 0), 0);
  }
});

test('WATCHDOG TICK writes are recorded and VREG keeps what is written', () => {
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code }) });
  b.write32(0x4005802c, 0x20c);
  assert.equal(b.timer.tickValue, 0x20c);
  assert.equal(b.read32(0x4005802c) & 0x3ff, 0x20c);
  b.write32(0x40064000, 0xf1);
  b.write32(0x40067004, 0x01); // BOD clear alias
  assert.equal(b.vreg.VREG, 0xf1);
  assert.equal(b.read32(0x40064000), 0x10f1, 'ROK with the regulator enabled');
  assert.equal(b.vreg.BOD, 0x90);
  assert.equal(b.vreg.voltage, 1.3);
});
