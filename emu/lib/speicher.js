'use strict';
// Test helpers for the settings store on the real image: the settings globals
// by name, records built as the firmware writes them, calls of a firmware
// function in place of one of its calls, and a restart from a flash content.
const fs = require('fs');
const path = require('path');
const { Board } = require('./board');
const { crc32mpeg2 } = require('./crc');
const { parseElf } = require('./elf');
const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');

const BEREICH = 0x1fe000; // flash offset of the two settings sectors
const SEKTOR = 4096;
const SATZ = 128;
const PLAETZE = SEKTOR / SATZ;
const MAGIE = 0x31535a46;

// The settings of a record, in record order: [global, width, build value].
// The build writes the slots and build values beside the image
// (einstellungen.json, from the firmware's one list of settings); the widths
// are the globals' sizes in the image.
function felderAus(elf) {
  const { felder } = JSON.parse(fs.readFileSync(path.join(path.dirname(elf), 'einstellungen.json'), 'utf8'));
  const { symbols } = parseElf(fs.readFileSync(elf));
  return felder
    .sort((a, b) => a.platz - b.platz)
    .map(({ name, vorgabe }) => {
      const s = symbols.get(name);
      if (!s) throw new Error(`${elf}: no global '${name}' of the settings record`);
      return [name, s.size, vorgabe];
    });
}
// Read on first use: a tool that never touches a record needs no field list.
let felderCache = null;
function felder() {
  if (!felderCache) {
    const liste = felderAus(FW_ELF);
    felderCache = { FELDER: liste, STANDARD: Object.fromEntries(liste.map(([n, , v]) => [n, v])) };
  }
  return felderCache;
}

function einstellungen(b) {
  const o = {};
  for (const [name, n] of felder().FELDER) o[name] = n === 8 ? b.readDouble(name) : n === 4 ? b.read32(name) : b.read8(name);
  return o;
}

// A record as the firmware writes it. `felder`: how many fields of the table
// it holds (an older firmware's record holds fewer); `extra`: bytes of fields
// a newer firmware appended.
function satz(werte, folge, { felder: anzahl = felder().FELDER.length, extra = [], magie = MAGIE } = {}) {
  const { FELDER, STANDARD } = felder();
  const s = Buffer.alloc(SATZ, 0xff);
  const daten = [];
  for (const [name, n] of FELDER.slice(0, anzahl)) {
    const v = werte[name] ?? STANDARD[name];
    if (n === 8) {
      const d = Buffer.alloc(8);
      d.writeDoubleLE(v);
      daten.push(...d);
      continue;
    }
    for (let i = 0; i < n; i++) daten.push((v >>> (8 * i)) & 0xff);
  }
  daten.push(...extra);
  s.writeUInt32LE(magie, 0);
  s.writeUInt32LE(folge >>> 0, 4);
  s.writeUInt16LE(daten.length, 8);
  s.writeUInt16LE(~daten.length & 0xffff, 10);
  Buffer.from(daten).copy(s, 12);
  s.writeUInt32LE(crc32mpeg2(s, 0, SATZ - 4), SATZ - 4);
  return s;
}

// The image with records placed: [{ sektor, platz, bytes }].
function mitSaetzen(image, saetze) {
  const img = Buffer.alloc(BEREICH + 2 * SEKTOR, 0xff);
  image.copy(img);
  for (const { sektor, platz, bytes } of saetze) bytes.copy(img, BEREICH + sektor * SEKTOR + platz * SATZ);
  return img;
}

// Runs to the next call of `statt` and calls `fn` in its place: the caller
// goes on as if `statt` had returned. With nurMitR0Null, calls whose first
// argument is not 0 are let through (F1_messung(1) starts the capture).
// Returns r0 at fn's return, the cycles it took and its start cycle.
function rufeStatt(b, statt, fn, { nurMitR0Null = false, maxCycles = 1e9 } = {}) {
  const core = b.mcu.core;
  for (;;) {
    if (!b.runUntilPc(statt, { maxCycles })) throw new Error(`${statt} not reached`);
    if (!nurMitR0Null || core.registers[0] === 0) break;
    b.runCycles(1);
  }
  const zurueck = core.LR & ~1;
  const start = b.cycles;
  core.PC = b.sym(fn);
  if (!b.runUntilPc(zurueck, { maxCycles })) throw new Error(`${fn} did not return`);
  return { r0: core.registers[0] >>> 0, cycles: b.cycles - start, start };
}

// Saves `werte` in place of the call of init_adc0 at start-up (quick: before
// the display is set up), or with imHauptprogramm in place of a pass of the
// measurement loop (the pass is skipped; the capture runs).
function speichern(b, werte = {}, { imHauptprogramm = false } = {}) {
  const statt = imHauptprogramm ? 'F1_messung' : 'init_adc0';
  if (!b.runUntilPc(statt)) throw new Error(`${statt} not reached`);
  b.writeVars(werte);
  return rufeStatt(b, statt, 'einstellungen_speichern', { nurMitR0Null: imHauptprogramm });
}

// Power-on with this flash content through the genuine boot ROM, run until
// the settings are loaded (the call after einstellungen_laden); returns the
// board and its settings.
function neustart(elf, image, opts = {}) {
  const b = new Board({ elf, image, romBoot: true, ...opts });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('flash_kennung_lesen', { maxCycles: 2e6 })) throw new Error('settings not loaded');
  return { b, werte: einstellungen(b) };
}

module.exports = { felderAus, BEREICH, SEKTOR, SATZ, PLAETZE, MAGIE, einstellungen, satz, mitSaetzen, rufeStatt, speichern, neustart };
Object.defineProperty(module.exports, 'FELDER', { enumerable: true, get: () => felder().FELDER });
Object.defineProperty(module.exports, 'STANDARD', { enumerable: true, get: () => felder().STANDARD });

// Loads settings again and again on one running board, each time from another
// flash content, by calling einstellungen_laden in place of init_adc0 (the
// call after it at start-up): the firmware's own loader on that content, in
// a fraction of a power-on. laden(content) → { gefunden, werte }.
function schnellLader(elf, image) {
  const b = new Board({ elf, image });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('init_adc0', { maxCycles: 2e6 })) throw new Error('init_adc0 not reached');
  const core = b.mcu.core;
  const zurueck = core.PC;
  const sp = core.SP;
  const lr = core.LR;
  const laden = b.sym('einstellungen_laden');
  return {
    b,
    // content: the whole flash, or the two settings sectors alone (8 KB)
    laden(content) {
      b.flash.array.set(content.length === 2 * SEKTOR ? content : content.subarray(BEREICH, BEREICH + 2 * SEKTOR), BEREICH);
      b.writeVars(felder().STANDARD);
      core.SP = sp;
      core.LR = zurueck | 1;
      core.PC = laden;
      if (!b.runUntilPc(zurueck, { maxCycles: 1e7 })) throw new Error('einstellungen_laden did not return');
      const gefunden = core.registers[0] & 0xff;
      core.LR = lr;
      return { gefunden: gefunden !== 0, werte: einstellungen(b) };
    },
  };
}

module.exports.schnellLader = schnellLader;
