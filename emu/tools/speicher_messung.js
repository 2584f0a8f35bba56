'use strict';
// Figures of the settings store on the real image, in exact emulated cycles:
// how long a save holds up the main loop (display, serial line), the gate tick
// and the capture, with the proof that no edge is lost across it; the start-up
// cost of loading; the flash clock. Usage: node speicher_messung.js [--turbo]
// (FW_ELF selects the image). Not a test: prints figures.
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Board } = require('../lib/board');
const S = require('../lib/speicher');

const turbo = process.argv.includes('--turbo');
const straps = turbo ? { 15: 'low' } : {};
const PWM_INTS = 0x400500b0;
const FDEBUG = 0x50200008;

function voll() {
  const saetze = [];
  for (let p = 0; p < S.PLAETZE; p++) saetze.push({ sektor: 0, platz: p, bytes: S.satz({ led_zeit: p }, 1 + p) });
  return S.mitSaetzen(new Board({ elf: FW_ELF }).image, saetze);
}

// A save in place of a pass of the main loop, every instruction watched.
function gemessenerSave(d, werte) {
  const { b } = d;
  const core = b.mcu.core;
  for (;;) {
    b.runUntilPc('F1_messung');
    if (core.registers[0] === 0) break;
    b.runCycles(1);
  }
  b.writeVars(werte);
  const zurueck = core.LR & ~1;
  const start = b.cycles;
  const dauerVor = b.read32('F1_mess_dauer'); // gate ticks; only the main loop resets it
  core.PC = b.sym('einstellungen_speichern');
  const spannen = { pm: [], xipAus: [] };
  let pmAb = null;
  let xipAb = null;
  b.runUntil(
    () => {
      const pm = core.PM;
      if (pm && pmAb === null) pmAb = b.cycles;
      if (!pm && pmAb !== null) {
        spannen.pm.push(b.cycles - pmAb);
        pmAb = null;
      }
      const aus = !b.flash.xipReadable;
      if (aus && xipAb === null) xipAb = b.cycles;
      if (!aus && xipAb !== null) {
        spannen.xipAus.push(b.cycles - xipAb);
        xipAb = null;
      }
      return core.PC === zurueck;
    },
    { maxCycles: 1e9 },
  );
  return { start, cycles: b.cycles - start, r0: core.registers[0], ticks: b.read32('F1_mess_dauer') - dauerVor, ...spannen };
}

function main() {
  const d = einschalten({ image: voll(), straps });
  const { b, sig, clk } = d;
  const ms = (c) => ((c / clk) * 1e3).toFixed(3);
  const tick = (Math.floor(clk / 100 / 999) + 1) * 100; // gate tick in cycles: (PWM TOP + 1) x divisor 100
  const eintritte = [];
  b.addAccessHook(PWM_INTS, PWM_INTS + 4, (a, w) => {
    if (!w) eintritte.push(b.cycles);
  });
  d.bis(0.25);

  // the highest input rate and the count reload due in the middle of the erase
  const dma = b.mcu.dma.channels[0];
  const zaehler = () => (dma.transCount + b.read32('F1_nachladungen')) >>> 0;
  const fmax = clk / 8;
  dma.transCount = Math.round(fmax * 0.02);
  const von = b.cycles + 100;
  const bis = von + Math.round(0.05 * clk);
  sig.square({ freq: fmax, clk, from: von, until: bis });
  b.write32(FDEBUG, 0xffffffff);
  const vorher = { zaehler: zaehler(), kanten: sig.falls.length, nach: b.read32('F1_nachladungen') };
  const e0 = eintritte.length;
  const s1 = gemessenerSave(d, { F1_stellen: 6 });
  const imSave = eintritte.slice(e0 - 1).filter((c) => c <= s1.start + s1.cycles);
  b.runCycles(Math.max(0, bis - b.cycles) + 2000);
  const kanten = sig.falls.length - vorher.kanten;
  const gezaehlt = (vorher.zaehler - zaehler()) >>> 0;
  const stall = b.read32(FDEBUG) & 1;
  const [loeschen, schreiben] = b.flash.ops;

  // gate tick: spacing of its handler's entries against the tick period
  const abweichung = (liste) => {
    let m = 0;
    for (let i = 1; i < liste.length; i++) m = Math.max(m, Math.abs(liste[i] - liste[i - 1] - tick));
    return m;
  };
  const davor = eintritte.slice(Math.max(0, e0 - 40), e0);

  const s2 = gemessenerSave(d, { F1_stellen: 7 });

  console.log(`clk_sys ${clk / 1e6} MHz, flash clock ${(b.flash.sck.hz / 1e6).toFixed(1)} MHz (BAUDR ${b.read32(0x18000014)}), highest seen ${(b.flash.sck.maxHz / 1e6).toFixed(1)} MHz`);
  console.log(`save with a sector erase: ${s1.cycles} cycles (${ms(s1.cycles)} ms), returned ${s1.r0}; erase ${ms(loeschen.end - loeschen.start)} ms, page program ${ms(schreiben.end - schreiben.start)} ms`);
  console.log(`save into a free slot: ${s2.cycles} cycles (${ms(s2.cycles)} ms), returned ${s2.r0}`);
  console.log(`main loop (display, serial line, commands) held up: the whole save, ${ms(s1.cycles)} ms / ${ms(s2.cycles)} ms`);
  for (const [name, s] of [['erase', s1], ['free slot', s2]]) {
    console.log(`  ${name}: XIP off ${s.xipAus.length}x, longest ${s.xipAus.length ? Math.max(...s.xipAus) : 0} cycles, together ${s.xipAus.reduce((a, x) => a + x, 0)}; interrupts masked ${s.pm.length}x, longest ${s.pm.length ? Math.max(...s.pm) : 0} cycles`);
  }
  console.log(`gate tick during the save: ${imSave.length - 1} handler entries, ${s1.ticks} ticks counted for ${(s1.cycles / tick).toFixed(2)} tick periods; entry spacing off the period by at most ${abweichung(imSave)} cycles (before the save ${abweichung(davor)})`);
  console.log(`capture: ${kanten} edges at ${(fmax / 1e6).toFixed(2)} MHz from ${ms(von - s1.start)} ms into the save to ${ms(bis - s1.start)} ms, ${gezaehlt} counted by DMA (lost ${kanten - gezaehlt}), count reloads ${b.read32('F1_nachladungen') - vorher.nach}, RXSTALL ${stall}`);
  console.log('  (rp2040js charges no cycles for exception entry and return: add about 15 cycles each on silicon)');

  // start-up: loading with an erased area and with a full sector
  for (const [name, image] of [['erased area', new Board({ elf: FW_ELF }).image], ['full sector', voll()]]) {
    const bb = new Board({ elf: FW_ELF, image, straps });
    bb.boot();
    bb.runUntilPc('einstellungen_laden');
    const a = bb.cycles;
    bb.runUntilPc('flash_kennung_lesen');
    const m = bb.cycles;
    bb.runUntilPc('init_adc0');
    console.log(`start-up, ${name}: einstellungen_laden ${m - a} cycles, flash_kennung_lesen ${bb.cycles - m} cycles`);
  }
}

main();
