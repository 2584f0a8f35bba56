'use strict';
// Measurement script (not a test): inputs near a ratio of the capture tick on
// the real image with least squares (F1_methode 1), display off, square waves
// without jitter (the fast capture path). Reads the cases from the capture
// model's output on stdin (build/host/hr_modell verhaeltnis):
//   board: <clk> <gate> <Hz>          an input: the fractional error of each
//                                     result and its stated uncertainty
//   board twins: <clk> <gate> ...     the twin pair of that clock and gate:
//                                     two inputs d either side of a whole
//                                     number of cycles per period whose edges
//                                     fall on the same cycles over the run
// The twins are placed again for the board's run, which is longer than the
// model's: their edges coincide at the middle of it, and every edge of the
// run is checked to be on the same cycle for both.
//   build/host/hr_modell verhaeltnis | node emu/tools/verhaeltnis.js
const { startBench } = require('../lib/messprobe');

const e = (x) => (Number.isFinite(x) ? x.toExponential(1) : String(x));

// `ergebnisse` accepted results after the first (a gate that began before
// the signal): value, uncertainty (Hz) and edges of each.
function lauf(takt, gate, quelle, ergebnisse) {
  const m = startBench({ turbo: takt === 300e6, settings: { F1_methode: 1, F1_messzeit: gate, lcd_vorhanden: 0 } });
  const { b, sig, clk } = m;
  if (clk !== takt) throw new Error(`clock ${clk}, not ${takt}`);
  const u = [];
  b.addAccessHook(b.sym('led_count'), b.sym('led_count') + 4, (a, w) => {
    if (w && b.mcu.core.IPSR === 0) u.push(b.readDouble('F1_unsicherheit'));
  });
  quelle(sig, b.cycles + 100, clk);
  while (m.results.length < ergebnisse + 1) b.runMs(gate * 1.0013334);
  return m.results.slice(1, ergebnisse + 1).map((r, i) => ({ wert: r.ergebnis, u: u[i + 1], n: r.n }));
}

function eingang(takt, gate, freq) {
  const rs = lauf(takt, gate, (sig, from, clk) => sig.square({ freq, clk, from }), 2);
  let schlimm = 0;
  let inU = 0;
  for (const r of rs) {
    const f = Math.abs(r.wert / freq - 1);
    if (f > schlimm) {
      schlimm = f;
      inU = (f * freq) / r.u;
    }
  }
  const u = rs.map((r) => e(r.u / r.wert)).join(', ');
  console.log(`| ${takt / 1e6} MHz | ${gate} | ${freq.toPrecision(12)} Hz | ${rs.map((r) => e(r.wert / freq - 1)).join(', ')} | ${u} | ${inU.toFixed(2)} | ${e(schlimm)} |`);
  return schlimm;
}

// Twins about a period of `zyklen` whole cycles over `gates` gates from the
// signal's start: round(start + k period) the same for both up to the end.
function zwillinge(takt, gate, zyklen) {
  const tick = (Math.floor(Math.floor(takt / 100) / 999) + 1) * 100;
  const spanne = (2 + 1.3) * gate * tick + takt * 0.01; // baseline, two results, the start
  const kanten = Math.ceil(spanne / zyklen) + 2;
  const mitte = Math.floor(kanten / 2);
  const d = 0.9 / (kanten * zyklen);
  const per = [zyklen * (1 + d), zyklen * (1 - d)];
  const versatz = per.map((p) => mitte * zyklen - mitte * p); // edge `mitte` on a whole cycle for both
  let gleich = true;
  for (let k = 0; k <= kanten && gleich; k++) gleich = Math.round(versatz[0] + k * per[0]) === Math.round(versatz[1] + k * per[1]);
  const werte = per.map((p, s) => lauf(takt, gate, (sig, from, clk) => sig.square({ freq: clk / p, clk, from: from + versatz[s] }), 2));
  const eins = werte[0].every((r, i) => r.wert === werte[1][i].wert);
  const wahr = per.map((p) => takt / p);
  const fehler = werte.map((rs, s) => Math.max(...rs.map((r) => Math.abs(r.wert / wahr[s] - 1))));
  console.log(
    `twins at ${takt / 1e6} MHz, gate ${gate}: periods of ${zyklen / 4} ticks ±${e(d)}, ${kanten} edges: ${gleich ? 'each on the same cycle for both' : 'edges differ'}; ` +
      `the image reads ${werte[0].map((r) => r.wert.toPrecision(13)).join(', ')} and ${werte[1].map((r) => r.wert.toPrecision(13)).join(', ')} Hz` +
      `${eins ? ' (the same values)' : ''}: error ${e(fehler[0])} and ${e(fehler[1])}`,
  );
  return eins && gleich ? d : 0;
}

function main() {
  const text = require('fs').readFileSync(0, 'utf8');
  const faelle = [];
  const paare = [];
  for (const z of text.split('\n')) {
    let m = /^board: (\S+) (\d+) (\S+)$/.exec(z);
    if (m) faelle.push([Number(m[1]), Number(m[2]), Number(m[3])]);
    m = /^board twins: (\S+) (\d+) (\S+)/.exec(z);
    if (m) paare.push([Number(m[1]), Number(m[2]), Math.round(Number(m[1]) / Number(m[3]))]);
  }
  const t0 = Date.now();
  console.log('emulated board (real image, least squares, display off, square waves without jitter; the worst input of the model per clock and gate, 2 results after the first):');
  console.log('| clock | gate | input | fractional error of each result | its stated u (relative) | worst in u | worst error |');
  console.log('|---|---|---|---|---|---|---|');
  const schlimm = { 1000: 0, 333: 0 };
  for (const [takt, gate, f] of faelle) schlimm[gate] = Math.max(schlimm[gate], eingang(takt, gate, f));
  console.log('');
  for (const [takt, gate, zyklen] of paare) zwillinge(takt, gate, zyklen);
  console.log('');
  console.log(`board, worst of these inputs: ${e(schlimm[1000])} at the 1 s gate (goal 1e-10), ${e(schlimm[333])} at the 1/3 s gate (goal 1e-9)`);
  console.error(`verhaeltnis: ${((Date.now() - t0) / 1000).toFixed(0)} s wall`);
}

main();
