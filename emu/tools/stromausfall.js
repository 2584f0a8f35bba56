'use strict';
// Power-cut sweep of the settings store on the real image, wider than the
// test: several starting states (first save on an erased area, a free slot,
// the last free slot, a sector to erase), each save cut at N instants spread
// over the whole save and over each flash operation, with several seeds for
// the half-done bits. After every cut the firmware's own loader must find
// exactly the old or exactly the new settings; every 100th cut is also a real
// power-on whose next save must hold.
// Usage: node stromausfall.js [--punkte N] [--seeds K]; exit 1 on any mismatch.
const { Board } = require('../lib/board');
const { FW_ELF } = require('../lib/geraet');
const S = require('../lib/speicher');

const arg = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const PUNKTE = arg('--punkte', 2000);
const SEEDS = arg('--seeds', 3);

const ALT = { ...S.STANDARD, F1_stellen: 4, anzeige_funktion: 1, lcd_kontrast: 20, F1_faktor: 1000 };
const NEU = { ...S.STANDARD, F1_messzeit: 1000, F1_timeout: 20000, F1_stellen: 5, ser_ausgabe_kanal: 1, nur_MHz: 1, anzeige_format: 3 };

function lage(belegt) {
  // `belegt` slots of sector 0 in use, the last one holding ALT (0: erased area)
  const saetze = [];
  for (let p = 0; p < belegt; p++) saetze.push({ sektor: 0, platz: p, bytes: S.satz(p === belegt - 1 ? ALT : { led_zeit: p }, 1 + p) });
  return saetze;
}

const gleich = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const image = new Board({ elf: FW_ELF }).image;
let fehler = 0;
let geprueft = 0;
const t0 = Date.now();
for (const [name, belegt] of [['erased area', 0], ['free slot', 5], ['last free slot', S.PLAETZE - 1], ['sector to erase', S.PLAETZE]]) {
  const vorher = S.mitSaetzen(image, lage(belegt));
  const { b } = S.neustart(FW_ELF, vorher);
  const r = S.speichern(b, NEU);
  if (r.r0 !== 1) throw new Error(`${name}: save failed`);
  const ende = r.start + r.cycles;
  const punkte = [];
  for (let i = 0; i < PUNKTE; i++) punkte.push(r.start + Math.floor(((ende - r.start) * (i + 0.5)) / PUNKTE));
  for (const op of b.flash.ops) for (let i = 0; i < PUNKTE; i++) punkte.push(op.start + Math.floor(((op.end - op.start) * (i + 0.5)) / PUNKTE));
  const lader = S.schnellLader(FW_ELF, vorher);
  const programm = b.flash.ops.at(-1);
  const zaehlung = { alt: 0, neu: 0, keine: 0 };
  punkte.forEach((t, i) => {
    for (let seed = 1; seed <= SEEDS; seed++) {
      const inhalt = b.flash.contentAt(t, { seed: seed * 100003 + i, from: S.BEREICH, to: S.BEREICH + 2 * S.SEKTOR });
      const { gefunden, werte } = lader.laden(inhalt);
      const erwartetAlt = belegt ? ALT : S.STANDARD;
      const neu = gleich(werte, NEU);
      const alt = gleich(werte, erwartetAlt) && (gefunden || !belegt);
      geprueft++;
      let falsch = !(neu || alt);
      if (t < programm.start && neu) falsch = true;
      if (t >= programm.end && !neu) falsch = true;
      if (falsch) {
        fehler++;
        if (fehler <= 10) console.log(`MISMATCH ${name}: cut at ${t} (seed ${seed}): ${JSON.stringify(werte)}`);
      }
      zaehlung[neu ? 'neu' : gefunden ? 'alt' : 'keine']++;
      if (seed === 1 && i % 100 === 0) {
        const n = S.neustart(FW_ELF, b.flash.contentAt(t, { seed: 1 }));
        if (!gleich(n.werte, werte)) fehler++;
        const weiter = S.speichern(n.b, { ...NEU, led_zeit: 5 });
        if (weiter.r0 !== 1 || !gleich(S.neustart(FW_ELF, n.b.flash.contentAt(n.b.cycles)).werte, { ...NEU, led_zeit: 5 })) {
          fehler++;
          console.log(`MISMATCH ${name}: the save after a cut at ${t} does not hold`);
        }
      }
    }
  });
  if (lader.b.flash.xipFaults.length) fehler++;
  console.error(`${name}: ${punkte.length} cuts x ${SEEDS} seeds: old ${zaehlung.alt}, new ${zaehlung.neu}, none (erased area) ${zaehlung.keine}; ops ${b.flash.ops.map((o) => o.kind).join(', ')}`);
}
console.log(`power-cut sweep: ${geprueft} cuts checked, ${fehler} mismatches, wall ${((Date.now() - t0) / 1000).toFixed(0)} s`);
process.exit(fehler ? 1 : 0);
