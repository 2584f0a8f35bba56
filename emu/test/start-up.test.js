'use strict';
// Start-up of the real image as the chip does it: the copy of the initial
// values and the zeroing touch only their own sections, and the firmware
// also runs when entered at its reset handler with VTOR at its reset value
// (as a debugger starts it), not only after the boot block.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { Board } = require('../lib/board');
const { FW_ELF, einschalten } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const SRAM = 0x20000000;
const BOOT2 = 0x20041f00;
const MUSTER = 0xa5c3e10f;

test('start-up copies .data and zeroes .bss and leaves every other RAM word as it was', { skip }, () => {
  const b = new Board({ elf: FW_ELF });
  for (let a = SRAM; a < BOOT2; a += 4) b.write32(a, MUSTER);
  b.boot();
  assert.ok(b.runUntilPc('main', { maxCycles: 1e6 }));
  const dA = b.sym('__data_start');
  const dE = b.sym('__data_end');
  const bA = b.sym('__bss_start');
  const bE = b.sym('__bss_end');
  const sp = b.mcu.core.SP;
  const stackTop = b.sym('__cstack_end');
  const load = b.sym('__data_load');
  let geaendert = 0;
  for (let a = SRAM; a < BOOT2; a += 4) {
    const v = b.read32(a);
    if (a >= dA && a < dE) assert.equal(v, b.read32(load + (a - dA)), `.data at 0x${a.toString(16)}`);
    else if (a >= bA && a < bE) assert.equal(v, 0, `.bss at 0x${a.toString(16)}`);
    else if (a >= sp && a < stackTop) continue; // the frames on the way to main
    else if (v !== MUSTER) geaendert++;
  }
  assert.equal(geaendert, 0, 'words outside .data, .bss and the live stack changed');
  assert.ok(dE > dA && bE > bA);
});

test('entered at reset_handler with VTOR 0 and a foreign stack, its own handlers run', { skip }, () => {
  const b = new Board({ elf: FW_ELF });
  b.boot();
  assert.ok(b.runUntilPc('reset_handler', { maxCycles: 1e6 }));
  const core = b.mcu.core;
  core.VTOR = 0; // reset value: the boot ROM's table
  core.SP = 0x20001000;
  assert.ok(b.runUntilPc('PWM_IRQ_WRAP_IRQHandler', { maxCycles: 5e7 }), 'gate tick handler');
  assert.equal(core.VTOR, 0x10000100);
  assert.ok(b.runUntilPc('TIMER_IRQ_0_IRQHandler', { maxCycles: 5e6 }), 'millisecond handler');
  assert.equal(b.watchdog.fired.length, 0);
});

test('entered at reset_handler with a stack inside .bss: the stack comes from the vector table before .bss is zeroed, and the counter measures', { skip }, () => {
  let sp = null;
  const d = einschalten({
    freq: 1000,
    eintritt(b) {
      assert.ok(b.runUntilPc('reset_handler', { maxCycles: 1e6 }));
      const mitte = (b.sym('__bss_start') + b.sym('__bss_end')) >>> 1;
      b.mcu.core.SP = mitte & ~7;
      assert.ok(b.runUntilPc('starte_firmware', { maxCycles: 1000 }));
      sp = b.mcu.core.SP;
      assert.equal(sp, b.read32(0x10000100), 'SP from the vector table');
    },
  });
  assert.equal(sp, 0x20042000);
  d.bis(1.2);
  const zeilen = d.zeilen().map((z) => z.text);
  assert.ok(zeilen.length >= 2 && zeilen.every((z) => z === '1.000000 kHz'), zeilen.join(' | '));
  assert.equal(d.b.watchdog.fired.length, 0);
});
