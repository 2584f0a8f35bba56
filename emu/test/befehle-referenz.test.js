'use strict';
// The time base correction by command on the real image, crystal 15 ppm fast:
// refused without a signal and beyond 200 ppm, a calibration against the
// injected 1 kHz corrects the results and the display shows it, a value set
// by hand, *SAV 0 and the next power-on starting with the saved correction,
// which *RST leaves alone and *RCL 0 brings back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const BREIT = { lcd: { cols: 20, rows: 4 }, settings: { lcd_breite: 20 } };

function wert(text) {
  const [zahl, einheit] = text.trim().split(' ');
  return Number(zahl) * { Hz: 1, kHz: 1e3 }[einheit];
}

test('crystal +15 ppm: calibration on 1 kHz, refusals, a hand value, saved and used from power-on', { skip }, () => {
  const d = einschalten({ ...BREIT, freq: 1000, xtalPpm: 15, skipIdle: true });
  const t = new Terminal(d.b);
  const frage = (text, opts) => t.frage(text, opts);

  d.bis(0.3); // no result yet
  assert.equal(frage('CAL:ROSC 1000;:SYST:ERR?'), '-230,"Data corrupt or stale"');
  d.bis(2.3);
  assert.equal(frage('ROSC:CORR?;CORR:SOUR?;:ROSC:PPS?;:CAL:ROSC?'), '0.000;NONE;NONE,0;NONE');
  // uncorrected: 1 kHz counted with a clock 15 ppm fast
  for (const z of t.zeilen().filter((z) => z.ergebnis)) assert.ok(Math.abs(wert(z.text) / 999.985 - 1) < 2e-7, z.text);
  assert.equal(frage('CAL:ROSC 1100;:SYST:ERR?'), '-222,"Data out of range"', 'a frequency 10 % off');

  // 30 results of 0.1 s each against the known 1 kHz
  assert.equal(frage('FREQ:GATE:TIME 0.1;:CAL:ROSC 1E3,30;ROSC?'), 'RUN,30');
  d.bis(d.s + 0.55);
  assert.match(d.lcd.lines()[3], /^Kalibrierung 2[0-9] {5}$/);
  d.bis(d.s + 3);
  const fertig = frage('CAL:ROSC?;:SYST:ERR?');
  const m = /^DONE,(\d+\.\d{3}),(\d+\.\d{3});0,"No error"$/.exec(fertig);
  assert.ok(m, fertig);
  const [ppb, u] = [Number(m[1]), Number(m[2])];
  // one capture tick (26.7 ns) at each end of the 3 s the results span
  assert.ok(Math.abs(ppb - 15000) < 20, `${ppb}`);
  assert.ok(u > 0 && u < 200, `uncertainty ${u}`);
  assert.equal(frage('ROSC:CORR?;CORR:SOUR?;:FREQ:GATE:TIME DEF'), `${m[1]};CAL`);
  const ab = d.s + 0.4; // the gate under way takes the default length
  d.bis(d.s + 2);
  const nachher = t.zeilen().filter((z) => z.ergebnis && z.startNs > ab * 1e9);
  assert.ok(nachher.length >= 4);
  // each within the tick grid of its gate (8e-8), the mean far closer
  for (const z of nachher) assert.ok(Math.abs(wert(z.text) / 1000 - 1) < 2e-7, z.text);
  const mittel = nachher.reduce((s, z) => s + wert(z.text), 0) / nachher.length;
  assert.ok(Math.abs(mittel / 1000 - 1) < 6e-8, `${mittel}`);
  assert.deepEqual(d.lcd.lines().slice(2), [`Korr. +${ppb.toFixed(1)} ppb`.padEnd(20), 'kalibriert'.padEnd(20)]);

  // refused beyond 200 ppm: the calibrated value stays; a hand value is taken
  assert.equal(frage('ROSC:CORR 200001;:SYST:ERR?;:ROSC:CORR?'), `-222,"Data out of range";${m[1]}`);
  assert.equal(frage('ROSC:CORR 14990.5;CORR?;CORR:SOUR?'), '14990.500;MAN');
  d.bis(d.s + 0.3);
  assert.equal(d.lcd.lines()[3], 'gesetzt'.padEnd(20));
  assert.equal(frage('ROSC:CORR 15000;*SAV 0;*OPC?'), '1');

  // power-on from the flash as it is now: corrected from the first result
  const d2 = einschalten({ ...BREIT, image: d.b.flash.contentAt(d.b.cycles), freq: 1000, xtalPpm: 15 });
  const t2 = new Terminal(d2.b);
  d2.bis(2.6);
  const erste = t2.zeilen().filter((z) => z.ergebnis);
  assert.ok(erste.length >= 6);
  for (const z of erste) assert.ok(Math.abs(wert(z.text) / 1000 - 1) < 2e-7, z.text);
  assert.equal(t2.frage('ROSC:CORR?;CORR:SOUR?;:FREQ:GATE:TIME?'), '15000.000;SAV;0.333444');
  assert.deepEqual(d2.lcd.lines().slice(2), ['Korr. +15000.0 ppb  ', 'gespeichert         ']);
  // *RST leaves it, *RCL 0 takes the saved one back after a hand value
  assert.equal(t2.frage('*RST;:ROSC:CORR?;CORR 5;CORR?;*RCL 0;:ROSC:CORR?;CORR:SOUR?'), '15000.000;5.000;15000.000;SAV');
});
