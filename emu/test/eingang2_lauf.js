'use strict';
// What the tests of the second input share: the device with F1 and F2, the
// measurement function poked at main(), and every result accepted
// (F1_letztes_ergebnis: value, relative uncertainty, over range) with its cycle.
const { einschalten } = require('../lib/geraet');

// measurement functions of F2 (INC/messfunktion.h)
const ART = { FREQUENZ: 7, PERIODE: 8, VERHAELTNIS: 9, INTERVALL: 10, PHASE: 11 };

function zweiEingaenge({ art, settings = {}, ...opts }) {
  const d = einschalten({ ...opts, settings: { mess_funktion: art, ...settings } });
  const b = d.b;
  const erg = [];
  const satz = b.sym('F1_letztes_ergebnis');
  const gueltig = b.sym('F1_ergebnis_gueltig');
  let nr = 0;
  b.addAccessHook(gueltig, gueltig + 1, (a, w) => {
    if (!w) return;
    // the record is copied right after the flag is set: looked at a little later
    b.schedule(b.cycles + 3000, () => {
      const n = b.read32(satz + 16);
      if (n === nr || !b.read8(gueltig)) return;
      nr = n;
      erg.push({ cycle: b.cycles, wert: b.readDouble(satz), relativ: b.readDouble(satz + 8), ueber: b.readDouble(satz) === Infinity });
    });
  });
  return { ...d, erg, gueltig: () => b.read8(gueltig) === 1 };
}

module.exports = { zweiEingaenge, ART };
