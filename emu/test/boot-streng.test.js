'use strict';
// The boot block against a flash chip and SSI as strict as the real ones: the
// block as built boots without a single refused command, lost frame or XIP
// read the chip could not serve; each slip that would keep a real board from
// booting shows.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { Board } = require('../lib/board');
const { sealBootBlock } = require('../lib/crc');

const ELF = path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const skip = fs.existsSync(ELF) ? false : 'firmware image not built (scripts/build.sh)';

function halbworte(block) {
  const h = [];
  for (let i = 0; i < 252; i += 2) h.push(block.readUInt16LE(i));
  return h;
}

// Replaces the one place where the halfwords `alt` stand by `neu`.
function ersetze(block, alt, neu) {
  const h = halbworte(block);
  const stellen = [];
  for (let i = 0; i + alt.length <= h.length; i++) if (alt.every((v, k) => h[i + k] === v)) stellen.push(i);
  assert.equal(stellen.length, 1, `pattern ${alt.map((v) => v.toString(16))} found once`);
  neu.forEach((v, k) => block.writeUInt16LE(v, 2 * (stellen[0] + k)));
  return 2 * stellen[0];
}

const wort = (w) => [w & 0xffff, w >>> 16];
// Thumb BL from the halfword at `von` to `nach` (byte offsets in the block)
function bl(von, nach) {
  const d = (nach - (von + 4)) >> 1;
  return [0xf000 | ((d >> 11) & 0x7ff), 0xf800 | (d & 0x7ff)];
}

const NOP = 0xbf00;
const IDLE_NACH_EB = [0x21a0, 0x6619]; // movs r1, #0xA0; str r1, [r3, #DR0]: then bl _stage2_ssi_idle

// Power-on through the genuine boot ROM, which probes the flash, checks the
// block and enters it.
function boote(image, flashStatus2) {
  const b = new Board({ elf: ELF, image, flashStatus2, romBoot: true });
  b.boot({ throwOnError: true });
  let main = false;
  try {
    main = b.runUntilPc('main', { maxCycles: 400000 });
  } catch {
    main = false; // the core ran into something it cannot execute
  }
  return { b, main };
}

test('strict flash model: the boot block as built boots cleanly; each slip a real chip would not boot from shows', { skip }, () => {
  const image = new Board({ elf: ELF }).image;
  for (const sr2 of [0x02, 0x00]) {
    const { b, main } = boote(image, sr2);
    assert.ok(main, `SR2 0x${sr2.toString(16)}: main reached`);
    assert.deepEqual(b.flash.warnings, []);
    assert.deepEqual(b.flash.xipFaults, []);
    assert.deepEqual(b.flash.log.filter((e) => e.ignored || e.cut), []);
    assert.ok(b.flash.xipQuadReady);
  }

  const block = image.subarray(0, 256);
  const ziel = (() => {
    // _stage2_ssi_idle: the target of the call after the 0xEB frames
    const i = ersetze(Buffer.from(block), IDLE_NACH_EB, IDLE_NACH_EB) + 4;
    const h1 = block.readUInt16LE(i);
    const h2 = block.readUInt16LE(i + 2);
    const d = (((h1 & 0x7ff) << 11) | (h2 & 0x7ff)) << 10 >> 10; // sign-extended halfwords
    return i + 4 + 2 * d;
  })();
  const faelle = [
    { name: '2 dummy clocks in the 0xEB command read', sr2: 0x02, alt: wort(0x00002221), neu: wort(0x00001221), grund: /dummy|shifted/ },
    { name: '6 dummy clocks in the XIP reads', sr2: 0x02, alt: wort(0xa0002022), neu: wort(0xa0003022), grund: /XIP/ },
    { name: 'no BUSY wait after the status write', sr2: 0x00, alt: [0x2101, 0x4208, 0xd1f9], neu: [0x2101, 0x4208, NOP], grund: /busy|XIP/ },
    { name: 'SSI off before the 0xEB frames are out', sr2: 0x02, grund: /cut|XIP/ },
    { name: 'status write bytes with the line idle between them', sr2: 0x00, alt: [0x2100, 0x6619], grund: /no data|XIP|quad/ },
  ];
  for (const f of faelle) {
    const img = Buffer.from(image);
    const blk = img.subarray(0, 256);
    if (f.name.startsWith('SSI off')) {
      const i = ersetze(Buffer.from(blk), IDLE_NACH_EB, IDLE_NACH_EB);
      blk.writeUInt16LE(NOP, i + 4);
      blk.writeUInt16LE(NOP, i + 6);
    } else if (f.name.startsWith('status write')) {
      const i = ersetze(Buffer.from(blk), f.alt, f.alt);
      const [h1, h2] = bl(i, ziel); // an idle wait in place of the middle byte
      blk.writeUInt16LE(h1, i);
      blk.writeUInt16LE(h2, i + 2);
    } else {
      ersetze(blk, f.alt, f.neu);
    }
    sealBootBlock(blk);
    const { b, main } = boote(img, f.sr2);
    const befund = [
      ...b.flash.warnings.map((w) => w.what),
      ...b.flash.log.filter((e) => e.ignored || e.cut).map((e) => `0x${(e.cmd ?? 0).toString(16)} ${e.ignored ?? ''}${e.cut ? ' cut' : ''}`),
      ...(b.flash.xipFaults.length ? [`${b.flash.xipFaults.length} XIP reads the chip could not serve`] : []),
      ...(b.flash.xipQuadReady ? [] : ['not in quad XIP']),
    ];
    assert.ok(!main || befund.length > 0, `${f.name}: boots as if nothing were wrong`);
    assert.ok(!main, `${f.name}: a real board would not reach main (${befund.join('; ')})`);
    assert.match(befund.join('; '), f.grund, f.name);
  }
});

test('flash clock: the SSI divider against clk_sys at both clock straps', { skip }, () => {
  for (const [s15, clk] of [['open', 150e6], ['low', 300e6]]) {
    const b = new Board({ elf: ELF, straps: { 15: s15 } });
    b.boot();
    assert.ok(b.runUntilPc('init_adc0', { maxCycles: 2e6 }));
    assert.equal(b.clkSys, clk);
    const baudr = b.read32(0x18000014);
    assert.equal(b.flash.sck.hz, clk / baudr, 'flash clock = clk_sys / BAUDR');
    assert.ok(b.flash.sck.maxHz >= b.flash.sck.hz);
    if (clk === 150e6) assert.ok(b.flash.sck.maxHz <= 133e6, `${b.flash.sck.maxHz / 1e6} MHz`);
  }
});

test('genuine boot ROM: a wrong check value or BOOTSEL held never enters the block; a chip left in continuous-read mode is brought out', { skip }, () => {
  const image = new Board({ elf: ELF }).image;
  const falsch = Buffer.from(image);
  falsch[0x20] ^= 0x04;
  const faelle = [
    { name: 'wrong check value', image: falsch, main: false },
    { name: 'BOOTSEL held', image, bootsel: true, main: false },
    // a restart by the RUN pin leaves the chip powered in continuous-read mode
    { name: 'chip in continuous-read mode', image, continuous: true, main: true },
  ];
  for (const f of faelle) {
    const b = new Board({ elf: ELF, image: f.image, romBoot: true });
    b.ioQspi.bootsel = !!f.bootsel;
    b.flash.continuous = !!f.continuous;
    b.boot();
    const main = b.runUntilPc('main', { maxCycles: 400000 });
    assert.equal(main, f.main, f.name);
    assert.deepEqual(b.romWrites, [], `${f.name}: nothing written to the ROM`);
    assert.deepEqual(b.flash.warnings, [], f.name);
    if (!f.main) {
      assert.ok(b.pc < 0x4000, `${f.name}: still in the ROM (pc 0x${b.pc.toString(16)})`);
      assert.equal(b.flash.log.length === 0, !!f.bootsel, `${f.name}: flash probed only without BOOTSEL`);
    } else {
      assert.ok(b.flash.xipQuadReady, f.name);
      assert.deepEqual(b.flash.xipFaults, [], f.name);
    }
  }
});
