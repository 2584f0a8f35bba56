'use strict';
// Start-up of the real image: boot block, reset entry, clocks, straps, timer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { Board } = require('../lib/board');

const ELF = path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const BIN = path.join(__dirname, '../../build/target/frequenzzaehler.bin');
const skip = fs.existsSync(ELF) ? false : 'firmware image not built (scripts/build.sh)';
const BAUDR = 0x18000014;
const VTOR = 0xe000ed08;

test('boots through the boot block and reset_handler into main', { skip }, () => {
  const b = new Board({ elf: ELF });
  assert.ok(b.boot());
  assert.ok(b.runUntilPc('reset_handler', { maxCycles: 20000 }), 'boot block starts the reset vector');
  assert.ok(b.flash.xipQuadReady, 'quad XIP set up before leaving the block');
  assert.equal(b.read32(VTOR), 0x10000100);
  assert.ok(b.runUntilPc('main', { maxCycles: 200000 }));
  const sp = b.mcu.core.SP;
  assert.ok(sp <= 0x20042000 && sp > 0x20041f00, `main entered near the top of CSTACK (SP 0x${sp.toString(16)})`);
  assert.equal(b.read32(BAUDR), 2);
});

test('the .bin image gives the same boot as the ELF, and a wrong checksum does not start', { skip }, () => {
  const bin = fs.readFileSync(BIN);
  const good = new Board({ image: bin, elf: ELF });
  assert.ok(good.boot());
  assert.ok(good.runUntilPc(good.sym('main'), { maxCycles: 200000 }));

  const bad = Buffer.from(bin);
  bad[0x20] ^= 0x04;
  const b = new Board({ image: bad, elf: ELF });
  assert.equal(b.boot(), false);
  b.runCycles(100000);
  assert.equal(b.flash.log.length, 0, 'no flash command sent');
  assert.deepEqual(b.readBytes(0x20041f00, 4), Buffer.alloc(4));
});

test('flash status register 2: left alone at 0x02, rewritten to 0x00 0x02 otherwise', { skip }, () => {
  for (const sr2 of [0x02, 0x00, 0x03, 0x42]) {
    const b = new Board({ elf: ELF, flashStatus1: 0x1c, flashStatus2: sr2 });
    b.boot();
    assert.ok(b.runUntilPc('reset_handler', { maxCycles: 50000 }));
    const cmds = b.flash.log.map((e) => e.cmd);
    const name = `SR2 0x${sr2.toString(16)}`;
    if (sr2 === 0x02) {
      assert.deepEqual(cmds, [0x35, 0xeb], name);
      assert.equal(b.flash.statusWrites, 0, `${name}: no write cycle`);
      assert.equal(b.flash.status1, 0x1c);
    } else {
      // read SR2, write enable, write SR1 SR2, then polls while busy (3) and one clear
      assert.deepEqual(cmds, [0x35, 0x06, 0x01, 0x05, 0x05, 0x05, 0x05, 0xeb], name);
      assert.deepEqual(b.flash.log[2].data, [0x00, 0x02]);
      assert.equal(b.flash.log[2].ignored, undefined);
      assert.deepEqual([b.flash.status1, b.flash.status2], [0x00, 0x02]);
    }
    const eb = b.flash.log[b.flash.log.length - 1];
    assert.deepEqual([eb.addr, eb.mode, eb.quad], [0, 0xa0, true], name);
    assert.ok(b.flash.xipQuadReady, name);
    assert.deepEqual(b.flash.warnings, [], `${name}: no SSI write lost`);
    // the code keeps running from flash afterwards
    assert.ok(b.runUntilPc('main', { maxCycles: 200000 }), name);
  }
});

test('straps select crystal and clock', { skip }, () => {
  const cases = [
    { s14: 'open', s15: 'open', xtal: 12e6, fbdiv: 125, prim: 0x52000, core: 150e6, tick: 0x20c, baudr: 2 },
    { s14: 'low', s15: 'open', xtal: 10e6, fbdiv: 150, prim: 0x52000, core: 150e6, tick: 0x20a, baudr: 2 },
    { s14: 'open', s15: 'low', xtal: 12e6, fbdiv: 125, prim: 0x51000, core: 300e6, tick: 0x20c, baudr: 4 },
    { s14: 'low', s15: 'low', xtal: 10e6, fbdiv: 150, prim: 0x51000, core: 300e6, tick: 0x20a, baudr: 4 },
  ];
  for (const c of cases) {
    const name = `14 ${c.s14}, 15 ${c.s15}`;
    const b = new Board({ elf: ELF, straps: { 14: c.s14, 15: c.s15 } });
    // every clk_sys the processor ran at, with the VCO behind it, and where the SSI was switched
    const takte = [];
    b.mcu.addClockListener((f) => takte.push([f, b.mcu.pllSys.frequency * b.mcu.pllSys.postdiv1 * b.mcu.pllSys.postdiv2]));
    const ssiAus = [];
    b.addAccessHook(0x18000008, 0x1800000c, (a, w) => w && ssiAus.push(b.pc));
    b.boot();
    assert.ok(b.runUntilPc('init_timer', { maxCycles: 2e6 }), name);
    for (const [f, vco] of takte) {
      assert.ok(f <= c.core, `${name}: clk_sys ${f / 1e6} MHz`);
      if (f > c.xtal) assert.ok(vco >= 750e6 && vco <= 1600e6, `${name}: VCO ${vco / 1e6} MHz behind ${f / 1e6} MHz`);
    }
    // after the boot block, the SSI is switched off only from RAM
    const danach = ssiAus.filter((pc) => pc < 0x20041f00 || pc >= 0x20042000);
    for (const pc of danach) assert.ok(pc >= 0x20000000 && pc < 0x20041f00, `${name}: SSIENR written at 0x${pc.toString(16)}`);
    assert.equal(danach.length, c.baudr === 4 ? 2 : 0, name);
    assert.ok(b.runUntil(() => b.timer.alarms[0].armed, { maxCycles: 100000 }), `${name}: alarm armed`);
    assert.equal(b.clkSys, c.core, name);
    assert.equal(b.read32('F_xtal'), c.xtal, name);
    assert.equal(b.read32('SystemCoreClock'), c.core, name);
    assert.equal(b.read32(0x40028008), c.fbdiv, `${name}: FBDIV_INT`);
    assert.equal(b.read32(0x4002800c), c.prim, `${name}: PRIM`);
    assert.equal(b.timer.tickValue, c.tick, `${name}: TICK`);
    assert.equal(b.vreg.VREG, 0xf1, `${name}: 1.30 V`);
    assert.equal(b.read32(BAUDR), c.baudr, `${name}: flash clock ${c.core / c.baudr / 1e6} MHz`);
    assert.ok(c.core / c.baudr <= 133e6);
  }
});

test('alarm 0 fires 1000 us after init_timer, then about every millisecond setting adc_flag', { skip }, () => {
  const b = new Board({ elf: ELF });
  b.boot();
  const handler = b.sym('TIMER_IRQ_0_IRQHandler');
  const entries = [];
  for (let i = 0; i < 6; i++) {
    assert.ok(b.runUntilPc(handler, { maxCycles: 5e6 }), `handler entry ${i}`);
    entries.push(b.timer.timeUs);
    b.write8('adc_flag', 0);
    assert.ok(b.runUntil(() => b.read8('adc_flag') === 1, { maxCycles: 5000 }), 'handler sets adc_flag');
  }
  assert.ok(entries[0] >= 1000 && entries[0] < 1001, `first alarm at ${entries[0]} us`);
  for (let i = 1; i < entries.length; i++) {
    const d = entries[i] - entries[i - 1];
    assert.ok(d >= 1000 && d <= 1002, `interval ${d} us`);
  }
});
