'use strict';
// Pulse width, negative width and duty cycle of F1 on the real image against
// the injected edges, at both clocks: the gate's mean with its uncertainty,
// single pulses (a gate of one tick), the display and the stream; a phase
// too short for the capture and a signal that stops.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

// 10.0013 kHz, 30 % high: not locked to either clock, so the edges sample
// every phase of the 4-cycle grid
const FREQ = 10001.3;
const DUTY = 0.3;

function pruefen(turbo) {
  const clk = turbo ? 300e6 : 150e6;
  const tick = 4 / clk;
  const d = einschalten({ freq: FREQ, duty: DUTY, straps: turbo ? { 15: 'low' } : {}, aus: 4.0 });
  const hoch = DUTY / FREQ; // the source's high phase (its edges on whole cycles: within a cycle of it)
  const genau = tick + 1 / clk; // a capture tick, and the cycle of the source's rounding
  const t = new Terminal(d.b);
  d.bis(2.3);

  // means over a 20 ms gate (about 200 pulses, one pair per gate tick)
  const zahl = (s) => Number(s);
  const [pw, upw, konf] = t.frage('FREQ:GATE:TIME 0.02;:MEAS:PWID?;:FETC:UNC?;:CONF?').split(';');
  assert.equal(konf, 'PWID');
  assert.ok(Math.abs(zahl(pw) - hoch) < genau, `pulse width ${pw} against ${hoch}`);
  // about 20 pairs, each with its quantisation: 0.1 to 0.2 ticks
  assert.ok(zahl(upw) > 0.05 * tick && zahl(upw) < 0.3 * tick, `its uncertainty ${upw}`);
  assert.ok(Math.abs(zahl(pw) - hoch) < 5 * zahl(upw), 'within its uncertainty');
  const [nw] = t.frage('MEAS:NWID?;:FETC:UNC?').split(';');
  assert.ok(Math.abs(zahl(nw) - (1 / FREQ - hoch)) < genau, `negative width ${nw}`);
  const [dc, udc] = t.frage('MEAS:DCYC?;:FETC:UNC?').split(';');
  assert.ok(Math.abs(zahl(dc) - hoch * FREQ) < 5 * zahl(udc), `duty cycle ${dc} +- ${udc}`);
  assert.ok(zahl(udc) > 0.05 * tick * FREQ && zahl(udc) < 0.3 * tick * FREQ);

  // the display and the stream show the function
  d.bis(d.s + 0.1);
  const l = d.lcd.lines();
  assert.equal(l[0].slice(0, 16), '  Tastgrad F1   ');
  assert.match(l[1].trim(), /^(29\.99|30\.00)\d{3} %$/);
  assert.match(t.zeilen().at(-1).text, /^(29\.99|30\.00)\d{3} %$/);

  // single pulses: a gate of one tick holds one pair
  t.frage('CONF:PWID;:FREQ:GATE:TIME MIN;*OPC?');
  for (let i = 0; i < 4; i++) {
    const v = zahl(t.frage('READ?'));
    assert.ok(Math.abs(v - hoch) < genau, `single pulse ${v} within a tick of ${hoch}`);
  }
  return { d, t, clk };
}

test('pulse width, negative width and duty cycle at 150 MHz; the signal stopped; a phase too short', { skip }, () => {
  const { d, t, clk } = pruefen(false);
  t.frage('FREQ:GATE:TIME 0.02;:FREQ:TIM 0.1;*OPC?');
  // the signal ends at 4 s: no value, as for the frequency
  d.bis(4.3);
  assert.equal(t.frage('READ?'), '9.91E+37');
  assert.equal(t.frage('SYST:ERR?'), '-230,"Data corrupt or stale"');
  assert.equal(d.lcd.lines()[1].trim(), 'Signal?');
  // 1 MHz with a high phase of 3 cycles: the capture may miss it, so never a number
  const ab = d.b.cycles + 1000;
  d.sig.square({ freq: 1e6, clk, duty: 3 / 150, from: ab, until: ab + 0.2 * clk });
  d.bis(d.s + 0.05);
  assert.equal(t.frage('MEAS:PWID?'), '9.9E+37');
  t.frage('*RST');
  assert.equal(t.frage('CONF?'), 'FREQ');
});

test('pulse width, negative width and duty cycle at 300 MHz', { skip }, () => {
  pruefen(true);
});
