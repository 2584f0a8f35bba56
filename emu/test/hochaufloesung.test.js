'use strict';
// Every edge (F1_methode 1) on the real image, with the DMA sniffer of the
// emulated board: the value through every edge of the gate with the digits
// its uncertainty supports, the two-stamp value at low frequencies, no edge
// lost, and the default method leaving the sniffer alone. Gates of 40 ticks
// keep the device time short; the evaluation is the same for every length.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startBench, FW_ELF } = require('../lib/messprobe');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

// digits a relative uncertainty supports (the firmware's rule)
function stellen(rel) {
  let d = 1;
  while (d < 15 && rel <= 10 ** -(d + 1)) d++;
  return d;
}

// Runs `gates` gates with a square wave; per accepted result its record,
// the uncertainty the firmware stored with it and its serial line.
function lauf(settings, freq, gates) {
  const m = startBench({ settings: { F1_messzeit: 40, lcd_vorhanden: 0, ...settings } });
  const { b, sig, clk } = m;
  const sniff = [];
  b.addAccessHook(0x50000000, 0x50001000, (a, w) => {
    const o = a & 0xfff;
    if (o === 0x434 || o === 0x438 || o === 0x010) sniff.push({ o, w });
  });
  const u = [];
  b.addAccessHook(b.sym('led_count'), b.sym('led_count') + 4, (a, w) => {
    if (w && b.mcu.core.IPSR === 0) u.push(b.readDouble('F1_unsicherheit'));
  });
  sig.square({ freq, clk, from: b.cycles + 100 });
  b.runMs(gates * 40 * 1.0013334 + 3);
  // results whose line has left the wire
  const zeilen = b.uart0.text().split('\r\n').slice(0, -1);
  m.results.splice(zeilen.length);
  return { ...m, sniff, u, zeilen };
}

// Least-squares period (ticks) through the injected edges a result spans.
function periodeDerKanten(sig, r) {
  const ende = (0xffffffff - r.end) >>> 0;
  const t = [];
  for (let j = ende - r.n - 1; j < ende; j++) t.push(sig.falls[j] / 4);
  const n = t.length;
  const xm = (n - 1) / 2;
  const ym = t.reduce((s, v) => s + v, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (let i = 0; i < n; i++) {
    sxy += (i - xm) * (t[i] - ym);
    sxx += (i - xm) ** 2;
  }
  return sxy / sxx;
}

test('1.1013 MHz: the fit through every edge, more digits than two stamps give, no edge lost', { skip }, () => {
  const freq = 1.1013e6;
  const m = lauf({ F1_methode: 1 }, freq, 4);
  const { sig, results, u, zeilen, clk } = m;
  assert.ok(results.length >= 2, `${results.length} results`);
  assert.equal(zeilen.length, results.length);
  const k = clk / 4;
  results.forEach((r, i) => {
    const rel = u[i] / r.ergebnis;
    // the value: within its uncertainty of the injected rate and of the
    // least-squares line through the edges themselves (to within that line's
    // resolution, 1/sqrt(N^3) ticks per period, which the quantisation of
    // clean edges pulls it by and the weighted slope does not follow), far
    // inside one tick per gate
    assert.ok(Math.abs(r.ergebnis - freq) <= 2 * u[i], `${r.ergebnis} Hz, u ${u[i]}`);
    const linie = periodeDerKanten(sig, r);
    const aufloesung = (k / linie) * (1 / Math.sqrt(r.n ** 3) / linie);
    const abstand = Math.abs(r.ergebnis - k / linie);
    assert.ok(abstand <= 0.2 * u[i] + aufloesung, `${abstand} Hz from the line, u ${u[i]}`);
    assert.ok(rel < 0.05 / r.zeit, `relative uncertainty ${rel} against ${1 / r.zeit} for one tick`);
    // its digits, on the serial line as on the display: "1.1013000x MHz"
    const d = stellen(rel);
    assert.ok(d >= 8, `${d} digits`);
    assert.equal(zeilen[i].length, d + 1 + 4, zeilen[i]);
    assert.ok(Math.abs(Number(zeilen[i].slice(0, -4)) * 1e6 - r.ergebnis) <= 0.5 * 10 ** (-d + 1) * 1e6);
    // every edge once: the gates follow each other edge for edge
    if (i > 0) assert.equal((results[i - 1].end - r.end) >>> 0, r.n);
    assert.ok(Number.isFinite(m.errorTicks(r)), 'the gate spans injected edges');
  });
  assert.equal(m.b.read32(0x50000434), 0x1e1, 'SNIFF_CTRL: on, channel 0, sum');
  assert.ok(m.b.mcu.dma.channels[0].ctrl & (1 << 23), 'SNIFF_EN of channel 0');
});

test('25 Hz: one edge per gate gives exactly the two-stamp value', { skip }, () => {
  const m = lauf({ F1_methode: 1 }, 25, 6);
  const { results, u, zeilen, clk } = m;
  assert.ok(results.length >= 3, `${results.length} results`);
  results.forEach((r, i) => {
    assert.equal(r.n, 1);
    assert.equal(r.ergebnis, (clk / 4) * (r.n / r.zeit));
    assert.ok(stellen(u[i] / r.ergebnis) <= 7);
    assert.ok(Math.abs(r.ergebnis - 25) <= 2 * u[i]);
    assert.equal(zeilen[i].length, stellen(u[i] / r.ergebnis) + 1 + 4, zeilen[i]);
  });
});

test('default method: the sniffer is never touched, seven digits as before', { skip }, () => {
  const m = lauf({}, 1.1013e6, 3);
  assert.deepEqual(m.sniff, []);
  assert.equal(m.b.read32(0x50000434), 0);
  assert.equal(m.b.mcu.dma.channels[0].ctrl & (1 << 23), 0);
  assert.ok(m.results.length >= 1);
  for (const z of m.zeilen) assert.match(z, /^1\.10\d{4} MHz$/);
  for (const x of m.u) assert.equal(x, 0);
});

// The gate tick's reading and summing runs from RAM with its handler: a
// settings save with an erase (about 45 gate ticks with the flash unreadable)
// under a 1.1013 MHz input leaves no fault, and the gates after it are right.
test('least squares through a settings save with an erase: ticks served from RAM, results right', { skip }, () => {
  const { einschalten } = require('../lib/geraet');
  const { Board } = require('../lib/board');
  const S = require('../lib/speicher');
  const saetze = [];
  // the saved settings select least squares and a 40-tick gate
  for (let p = 0; p < S.PLAETZE; p++) saetze.push({ sektor: 0, platz: p, bytes: S.satz({ led_zeit: p, F1_methode: 1, F1_messzeit: 40 }, 1 + p) });
  const image = S.mitSaetzen(new Board({ elf: FW_ELF }).image, saetze);
  const freq = 1.1013e6;
  const d = einschalten({ image });
  const { b, sig, clk } = d;
  d.bis(0.25);
  sig.square({ freq, clk, from: b.cycles + 200 });
  b.runMs(100);
  let ticks = 0;
  const weg = b.addAccessHook(b.sym('F1_mess_dauer'), b.sym('F1_mess_dauer') + 4, (a, w) => {
    if (w && b.mcu.core.IPSR === 16 + 4) ticks++;
  });
  const r = S.rufeStatt(b, 'F1_messung', 'einstellungen_speichern', { nurMitR0Null: true });
  weg();
  assert.equal(r.r0, 1);
  assert.deepEqual(b.flash.ops.map((o) => o.kind), ['erase', 'program']);
  assert.ok(ticks >= 40, `${ticks} gate ticks during the save`);
  assert.equal(b.flash.xipFaults.length, 0);
  const vorher = d.zeilen().length;
  d.bis(d.s + 0.3);
  assert.equal(b.mcu.core.IPSR, 0, 'no fault handler');
  const neu = d.zeilen().slice(vorher + 1).map((z) => z.text);
  assert.ok(neu.length >= 3, neu.join(' | '));
  // F and P on 16x2: seven digits, the value of the input
  for (const z of neu) assert.equal(z, '1.101300 MHz');
});

// The method chosen at run time by command: the result lines go from the
// two-stamp value to the fit's digits and back, FETCh:UNCertainty? answers
// the uncertainty of what FETCh? reads (each method's, with the rounding to
// its digits), and every line is the value of its input.
test('FREQ:METH LSQ and TST at run time: digits of the lines follow, FETC:UNC? answers', { skip }, () => {
  const { Terminal } = require('../lib/terminal');
  const freq = 312.3457e3;
  const m = startBench({ settings: { F1_messzeit: 40, lcd_vorhanden: 0 } });
  const { b, sig, clk } = m;
  const t = new Terminal(b);
  sig.square({ freq, clk, from: b.cycles + 100 });
  const gate = 40 * 1.0013334;
  const wert = (z) => Number(z.slice(0, -4)) * 1e3;
  const phase = (befehl) => {
    if (befehl) t.senden(befehl);
    const von = t.zeilen().length;
    b.runMs(4 * gate);
    // asked again if a result came while the reply was on the line
    let antwort;
    let nr;
    do {
      nr = b.read32('F1_ergebnis_nr');
      antwort = t.frage('FETC:UNC?;:FETC?');
    } while (b.read32('F1_ergebnis_nr') !== nr);
    const [unc, fetc] = antwort.split(';');
    const zeilen = t.zeilen().slice(von).filter((z) => z.ergebnis).map((z) => z.text);
    // FETCh? is the last line's value in full: the line is it rounded to its digits
    const letzte = zeilen[zeilen.length - 1];
    const stufe = 10 ** -(letzte.split('.')[1].length - 4) * 1e3;
    assert.ok(Math.abs(Number(fetc) - wert(letzte)) <= stufe / 2 * (1 + 1e-9), `${fetc} against ${letzte}`);
    // the unit of FETCh?'s last digit, evenly spread: unit / sqrt(12)
    const [mantisse, exponent] = fetc.split('E');
    const rundung = 10 ** (Number(exponent) - (mantisse.length - mantisse.indexOf('.') - 1)) / Math.sqrt(12);
    return { zeilen, unc: Number(unc), rundung, u: b.readDouble('F1_unsicherheit') };
  };
  const zwei = phase(null);
  const lsq = phase('FREQ:METH LSQ');
  const u = lsq.u;
  const zurueck = phase('FREQ:METH TST');
  // two stamps: seven digits, 1/sqrt(3) tick over the gate (a tick either way)
  for (const z of [...zwei.zeilen, ...zurueck.zeilen.slice(1)]) assert.match(z, /^312\.\d{4} kHz$/);
  const zwei_u = Math.hypot((0.57735 / (40 * 37550)) * freq, zwei.rundung);
  assert.ok(Math.abs(zwei.unc - zwei_u) < 0.05 * zwei_u, `${zwei.unc} against ${zwei_u}`);
  // least squares: the first line after the command may still be the gate
  // under way; then more digits, within twice their uncertainty
  const neu = lsq.zeilen.slice(1);
  assert.ok(neu.length >= 2, lsq.zeilen.join(' | '));
  for (const z of neu) {
    assert.ok(z.length > 12, z);
    const zahl = z.slice(0, -4);
    const schritt = 1e3 * 10 ** -(zahl.length - zahl.indexOf('.') - 1); // the last digit in Hz
    assert.ok(Math.abs(wert(z) - freq) <= 2 * u + schritt / 2, z);
  }
  assert.equal(lsq.unc, Number(Math.hypot(u, lsq.rundung).toPrecision(2)));
  assert.ok(lsq.unc < zwei.unc / 3, `${lsq.unc} against ${zwei.unc}`);
  assert.equal(b.read32(0x50000434), 0, 'sniffer off again');
  assert.ok(Math.abs(zurueck.unc - zwei.unc) < 0.05 * zwei.unc);
});
