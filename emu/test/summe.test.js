'use strict';
// Totalize on the real image against the injected edges, at both clocks: a
// continuous count at the input limit exact to the last edge, STOP and
// STARt, timed gates that together hold every edge, edges too short for
// the capture as over range.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

// a count as FETCh? gives it: NR3 with 15 digits
const nr3 = (n) => {
  const e = Math.floor(Math.log10(n));
  return `${(n / 10 ** e).toPrecision(15)}E+${e}`;
};

function zaehlen(turbo) {
  const d = einschalten({ straps: turbo ? { 15: 'low' } : {} });
  const clk = d.clk;
  const grenze = clk / 8; // the input limit: 18.75 MHz at 150 MHz, 37.5 MHz at 300 MHz
  const t = new Terminal(d.b);
  d.bis(2.3);
  const burst = (freq, s, duty = 0.5) => {
    const ab = d.b.cycles + 777;
    d.sig.square({ freq, clk, duty, from: ab, until: ab + s * clk });
    d.bis(d.s + s + 0.05);
  };
  assert.equal(t.frage('CONF:TOT:CONT;:CONF?'), 'TOT:CONT');
  const vorher = d.sig.falls.length;
  burst(grenze, 0.1);
  burst(1234.5, 0.1); // slow edges after fast ones
  const n = d.sig.falls.length - vorher;
  assert.ok(n > grenze * 0.1 - 2);
  d.bis(d.s + 0.4); // a result once per gate (1/3 s)
  assert.equal(t.frage('TOT:STOP;:FETC?;:FETC:UNC?'), `${nr3(n)};0E+0`);
  d.bis(d.s + 0.4);
  assert.equal(t.zeilen().filter((l) => l.ergebnis).at(-1).text, `${n} Imp`, 'held after STOP');
  assert.equal(d.lcd.lines()[0].slice(0, 16), '  Zaehlung F1   ');
  assert.equal(d.lcd.lines()[1].trim(), `${n} Imp`);

  // timed gates of 20 ms back to back: their counts add up to every edge
  t.frage('CONF:TOT:TIM 0.02;*OPC?');
  d.bis(d.s + 0.05);
  const ab = t.zeilen().length;
  const v2 = d.sig.falls.length;
  burst(grenze, 0.05);
  burst(777.7, 0.1);
  d.bis(d.s + 0.05);
  const summe = t
    .zeilen()
    .slice(ab)
    .filter((l) => l.ergebnis)
    .reduce((s, l) => s + Number(l.text.split(' ')[0]), 0);
  assert.equal(summe, d.sig.falls.length - v2, 'every edge in exactly one gate');
  return { d, t, burst };
}

test('totalize at 150 MHz: exact at the input limit, stop and start, timed gates, over range', { skip }, () => {
  const { d, t, burst } = zaehlen(false);
  t.frage('CONF:TOT:CONT;:TOT:STAR;*OPC?');
  // 1 MHz whose high phases last 3 cycles: an edge may be missed, so no number
  burst(1e6, 0.01, 3 / 150);
  d.bis(d.s + 0.4);
  assert.equal(t.frage('FETC?'), '9.9E+37');
  assert.equal(t.frage('FETC:UNC?'), '9.91E+37');
  t.frage('TOT:STAR');
  const v = d.sig.falls.length;
  burst(1000, 0.02);
  d.bis(d.s + 0.4);
  assert.equal(t.frage('TOT:STOP;:FETC?'), nr3(d.sig.falls.length - v), 'STARt begins anew, without the loss');
});

test('totalize at 300 MHz: exact at the input limit, stop, timed gates', { skip }, () => {
  zaehlen(true);
});
