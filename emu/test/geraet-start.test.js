'use strict';
// The device from power-on, as its user sees it: splash, start phase, labels,
// values, serial lines and LED; signal loss and return.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

const SPLASH = ['Ravo Varek-Tolum', 'V1.0x 2022-05-14'];
const FRAGE = ['   Signal F1?   ', '   Signal P1?   '];
const WERTE_1KHZ = ['F = 1.000000 kHz', 'P = 1.000000 ms '];
const GATE_TICK_S = 1.001333e-3;

// Start and end (s) of the splash on the screen.
function splashZeit(d) {
  const an = d.wann(SPLASH);
  assert.ok(an !== null, 'splash shown');
  const weg = d.bild.find((e) => e.t > an && e.lines.join() !== SPLASH.join());
  assert.ok(weg, 'splash replaced');
  return { an: an / 1e9, weg: weg.t / 1e9 };
}

test('no signal: splash from 0.17 s to 2.0 s, then the question labels; nothing sent, LED dark, no trim', { skip }, () => {
  const d = einschalten();
  d.bis(2.3);
  const s = splashZeit(d);
  assert.ok(s.an > 0.14 && s.an < 0.18, `splash complete at ${s.an} s`);
  // two seconds from init_timer, which follows the clock set-up; before it
  // the start-up runs on the ring oscillator, and clearing the variables
  // takes about 1.5 ms per kilobyte of them there
  assert.ok(s.weg < 2.05 && s.weg - d.tInit >= 2.0 && s.weg - d.tInit < 2.001, `splash left at ${s.weg} s`);
  // nothing else was on the screen in between
  assert.deepEqual(d.bildBei(1.999), SPLASH);
  assert.deepEqual(d.lcd.lines(), FRAGE);
  assert.equal(d.b.uart0.sent.length, 0, 'no serial line');
  assert.equal(d.led.length, 0, 'LED never on');
  // no potentiometer: the correction is exactly zero and the ms flag is never taken
  assert.ok(Object.is(d.b.readDouble('f_ref_korrektur'), 0));
  assert.equal(d.b.read8('adc_flag'), 1);
});

test('1 kHz: five lines under the splash with an LED flash each, then values; signal loss and return', { skip }, () => {
  const d = einschalten({ freq: 1000, aus: 2.5, skipIdle: true });
  d.bis(2.45);
  const s = splashZeit(d);
  const unterSplash = d.zeilen().filter((z) => z.t / 1e9 < s.weg);
  assert.equal(unterSplash.length, 5, unterSplash.map((z) => z.text).join(' | '));
  // every result spans whole periods, the first one after power-on too
  for (const z of unterSplash) assert.equal(z.text, '1.000000 kHz');
  for (const z of d.zeilen()) assert.ok(z.crlf, 'CR LF after every text');
  // one flash per line, lit just before the line goes out, for 50 gate ticks
  const zeilen = d.zeilen();
  assert.equal(d.led.length, zeilen.length);
  d.led.forEach((l, i) => {
    const vor = (zeilen[i].t - l.on) / 1e6;
    assert.ok(vor > 0 && vor < 2, `line ${i} ends ${vor} ms after the LED went on`);
    const ms = (l.off - l.on) / 1e6;
    assert.ok(ms > 48 && ms < 51, `flash ${i}: ${ms} ms`);
  });
  // labels when the splash goes, values with the next result
  const fragen = d.wann(FRAGE, s.weg);
  const werte = d.wann(WERTE_1KHZ, s.weg);
  assert.ok(fragen !== null && werte !== null && fragen < werte);
  assert.ok(werte / 1e9 < 2.2, `first value on the screen at ${werte / 1e9} s`);
  assert.deepEqual(d.lcd.lines(), WERTE_1KHZ);

  // signal gone at 2.5 s: after 11000 gate ticks without a new edge the labels return
  d.bis(2.6);
  const letzte = d.zeit(d.sig.falls[d.sig.falls.length - 1]);
  const zurueck = letzte + 11000 * GATE_TICK_S;
  d.bis(zurueck - 0.01);
  assert.deepEqual(d.lcd.lines(), WERTE_1KHZ, 'last values stay until the timeout');
  d.bis(zurueck + 0.01);
  const t = d.wann(FRAGE, letzte) / 1e9;
  assert.ok(t > zurueck && t < zurueck + 0.006, `labels back ${t - letzte} s after the last edge`);
  assert.ok(d.zeilen().every((z) => z.t / 1e9 < letzte + 0.34), 'no line without signal');
  const nZeilen = d.zeilen().length;
  const nLed = d.led.length;

  // signal back: the first gate only takes the baseline, the next one shows
  const wieder = Math.ceil(d.s * 10) / 10 + 0.1;
  d.sig.square({ freq: 1000, clk: d.clk, from: d.zyklus(wieder) });
  d.bis(wieder + 0.45);
  const neu = d.zeilen().slice(nZeilen);
  assert.ok(neu.length >= 1);
  const ab = neu[0].t / 1e9 - wieder;
  assert.ok(ab > 333 * GATE_TICK_S && ab < 0.34, `first line ${ab} s after the return`);
  assert.equal(neu[0].text, '1.000000 kHz');
  assert.equal(d.led.length - nLed, neu.length, 'no flash for the baseline gate');
  assert.deepEqual(d.lcd.lines(), WERTE_1KHZ);
});
