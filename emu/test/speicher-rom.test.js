'use strict';
// The settings store's flash access through the genuine boot ROM: its flash
// functions run where they sit, the boot block run from RAM brings
// execute-in-place back, interrupts are served or held off at every step of
// the sequence, and the firmware's own part has no wait without a bound.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { FW_ELF } = require('../lib/geraet');
const { UNIQUE_ID } = require('../lib/flash');
const { romFunktion } = require('../lib/bootrom');
const S = require('../lib/speicher');
const { Board } = require('../lib/board');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const NEU = { F1_stellen: 5, lcd_kontrast: 45, F1_methode: 1 };
const VTOR = 0xe000ed08;
const ISER = 0xe000e100;
const ICER = 0xe000e180;
const ISPR = 0xe000e200;
const SSIENR = 0x18000008;
const ROM_CODES = ['IF', 'EX', 'RE', 'RP', 'FC'];

function image() {
  return new Board({ elf: FW_ELF }).image;
}

// A symbol of the store's anonymous namespace, by the name inside it.
function intern(b, name) {
  for (const [n, s] of b.elf.symbols) if (n.includes(`${name.length}${name}`) && n.includes('_GLOBAL__N_')) return s.value & ~1;
  throw new Error(`no symbol ${name}`);
}

// Records, on a board, the cycle of each step of a flash job: the store's
// NVIC and VTOR writes, each ROM function's entry, the boot block copy's
// entry and each SSIENR write (the ROM's, the boot block's, the store's).
function schritteMitschreiben(b) {
  const schritte = [];
  const merke = (was) => schritte.push({ was, at: b.cycles, pc: b.pc });
  for (const [a, was] of [[VTOR, 'VTOR'], [ICER, 'ICER'], [ISER, 'ISER']]) b.addAccessHook(a, a + 4, (_x, w) => w && merke(was));
  b.addAccessHook(SSIENR, SSIENR + 4, (_x, w) => w && merke('SSIENR'));
  for (const code of ROM_CODES) {
    const a = romFunktion(b, code);
    b.addAccessHook(a, a + 2, () => b.pc === a && merke(code));
  }
  const boot2 = intern(b, 'boot2_kopie');
  b.addAccessHook(boot2, boot2 + 2, () => b.pc === boot2 && merke('boot2'));
  return schritte;
}

test('a save through the boot ROM at both clocks: its flash functions, the cache flushed, execute-in-place and the flash clock as before', { skip }, () => {
  const voll = [];
  for (let p = 0; p < S.PLAETZE; p++) voll.push({ sektor: 0, platz: p, bytes: S.satz({ led_zeit: p }, 1 + p) });
  for (const [name, straps, baudr] of [['150 MHz', {}, 2], ['300 MHz', { 15: 'low' }, 4]]) {
    // a full sector: the save erases the other one first
    const { b } = S.neustart(FW_ELF, S.mitSaetzen(image(), voll), { straps });
    const schritte = schritteMitschreiben(b);
    const r = S.speichern(b, NEU);
    assert.equal(r.r0, 1, `${name}: saved and read back`);
    const rom = schritte.filter((s) => s.at >= r.start && ROM_CODES.includes(s.was)).map((s) => s.was);
    assert.deepEqual(rom, ['IF', 'EX', 'RE', 'FC', 'IF', 'EX', 'RP', 'FC'], `${name}: the ROM's functions, in order`);
    assert.deepEqual(b.flash.ops.map((o) => [o.kind, o.base]), [['erase', S.BEREICH + S.SEKTOR], ['program', S.BEREICH + S.SEKTOR]], name);
    assert.equal(b.flash.unflushedOps, 0, `${name}: the XIP cache flushed after the write`);
    assert.deepEqual(b.flash.warnings, [], name);
    assert.deepEqual(b.flash.xipFaults, [], `${name}: nothing fetched through XIP while it was off`);
    assert.deepEqual(b.romWrites, [], name);
    assert.ok(b.flash.xipQuadReady, `${name}: quad XIP in continuous-read mode again`);
    assert.equal(b.read32(0x18000014), baudr, `${name}: the clock's flash divider back (the boot block sets 2)`);
    assert.ok(b.flash.sck.changes.filter((c) => c.at >= r.start).every((c) => c.hz <= 133e6), `${name}: flash clock never above 133 MHz`);
    assert.deepEqual(S.neustart(FW_ELF, b.flash.contentAt(b.cycles), { straps }).werte, { ...S.STANDARD, led_zeit: S.PLAETZE - 1, ...NEU }, `${name}: the next power-on loads it`);
  }
});

test('an interrupt pending at each step of a save: a handler in RAM is served during the save, one in flash only once execute-in-place is back', { skip }, () => {
  const img = image();
  const IRQ_FLASH = 13; // IO_IRQ_BANK0: its handler lives in flash
  const vorbereiten = () => {
    const { b } = S.neustart(FW_ELF, img);
    if (!b.runUntilPc('init_adc0')) throw new Error('init_adc0 not reached');
    b.writeVars(NEU);
    // enabled before the save, as a module would have it, at the millisecond
    // tick's priority (0xC0): pending together, the tick goes first
    b.write32(0xe000e40c, 0xc0 << 8);
    b.write32(ISER, 1 << IRQ_FLASH);
    const schritte = schritteMitschreiben(b);
    const zurueck = (b.mcu.core.PC | 1) >>> 0;
    const core = b.mcu.core;
    core.LR = zurueck;
    core.PC = b.sym('einstellungen_speichern');
    return { b, schritte, start: b.cycles };
  };
  // the steps of one undisturbed save
  const probe = vorbereiten();
  const bis = probe.b.cycles + 2e6;
  probe.b.runUntil(() => probe.b.flash.ops.length && probe.b.cycles > probe.b.flash.ops[0].end && probe.b.flash.xipQuadReady && probe.schritte.filter((s) => s.was === 'ISER').length, { maxCycles: 2e6 });
  assert.ok(probe.b.cycles < bis, 'save done');
  const punkte = probe.schritte.map((s) => s.at);
  assert.ok(punkte.length >= 16, `${punkte.length} steps`);

  for (const [i, at] of punkte.entries()) {
    const was = probe.schritte[i].was;
    const { b, schritte } = vorbereiten();
    const ram = [];
    const tick = b.sym('TIMER_IRQ_0_IRQHandler');
    b.addAccessHook(tick, tick + 2, () => b.pc === tick && ram.push(b.cycles));
    const halt = intern(b, 'ausnahme_beim_schreiben');
    b.addAccessHook(halt, halt + 2, () => b.pc === halt && assert.fail(`step ${i} (${was}): an interrupt reached the RAM table's stop`));
    b.schedule(at, () => b.write32(ISPR, 1 | (1 << IRQ_FLASH)));
    assert.ok(b.runUntilPc('IO_IRQ_BANK0_IRQHandler', { maxCycles: 2e6 }), `step ${i} (${was}): the flash handler is taken`);
    const ende = b.cycles;
    const vtor = schritte.filter((s) => s.was === 'VTOR').map((s) => s.at);
    assert.equal(vtor.length, 2, `step ${i} (${was})`);
    assert.ok(ende > vtor[1], `step ${i} (${was}): flash handler only after the vector table is back`);
    assert.equal(b.read32(VTOR), 0x10000100);
    assert.ok(ram.some((c) => c >= at && c < ende), `step ${i} (${was}): the RAM handler was served`);
    assert.deepEqual(b.flash.xipFaults, [], `step ${i} (${was})`);
    assert.deepEqual(b.flash.warnings, [], `step ${i} (${was})`);
    assert.ok(b.flash.xipQuadReady, `step ${i} (${was})`);
    assert.deepEqual(b.flash.ops.map((o) => o.kind), ['program'], `step ${i} (${was})`);
    assert.ok(b.flash.contentAt(ende).subarray(S.BEREICH, S.BEREICH + S.SATZ).equals(S.satz({ ...S.STANDARD, ...NEU }, 1)), `step ${i} (${was}): the record as written`);
  }
});

test('unique ID: read once at start-up through the ROM path; an interface that stops answering ends the read instead of hanging', { skip }, () => {
  for (const stumm of [false, true]) {
    const b = new Board({ elf: FW_ELF, romBoot: true });
    b.boot();
    const abfrage = intern(b, 'kennung_abfragen');
    assert.ok(b.runUntilPc(abfrage, { maxCycles: 2e6 }));
    const zurueck = b.mcu.core.LR & ~1;
    b.flash.stumm = stumm;
    assert.ok(b.runUntilPc(zurueck, { maxCycles: 100000 }), `stumm ${stumm}: returns`);
    b.flash.stumm = false;
    assert.equal(b.mcu.core.registers[0] & 0xff, stumm ? 0 : 1);
    assert.ok(b.runUntilPc('init_adc0', { maxCycles: 1e6 }), `stumm ${stumm}: start-up goes on`);
    assert.deepEqual([...b.readBytes(b.sym('flash_kennung'), 8)], stumm ? [0, 0, 0, 0, 0, 0, 0, 0] : UNIQUE_ID);
    assert.ok(b.flash.xipQuadReady);
    assert.deepEqual(b.flash.xipFaults, []);
  }
});

test('a boot block without the divider instruction the store adapts: the save is refused and the flash left alone', { skip }, () => {
  const { sealBootBlock } = require('../lib/crc');
  const img = image();
  const block = img.subarray(0, 256);
  let stellen = 0;
  for (let i = 0; i + 4 <= 252; i += 2) {
    if (block.readUInt16LE(i) === 0x2102 && block.readUInt16LE(i + 2) === 0x6159) {
      block.writeUInt16LE(0x2104, i); // movs r1, #4: flash clock clk_sys / 4 from power-on
      stellen++;
    }
  }
  assert.equal(stellen, 1, 'the boot block loads its divider once');
  sealBootBlock(block);
  const { b } = S.neustart(FW_ELF, img);
  const r = S.speichern(b, NEU);
  assert.equal(r.r0, 0, 'refused');
  assert.deepEqual(b.flash.ops, [], 'nothing erased or programmed');
  assert.ok(b.flash.xipQuadReady);
  assert.deepEqual(b.flash.xipFaults, []);
});
