'use strict';
// An input whose phases are all too short for the capture gives no edge at
// all; the phase watch sees it, so it reads over range, not "no signal". An
// open input whose watch flag is raised once (a glitch the capture missed)
// still reads no signal.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const LABELS = ['   Signal F1?   ', '   Signal P1?   '];

test('18.75 MHz with 2-cycle high phases at 150 MHz: over range on line and display; quiet again: no signal', { skip }, () => {
  // gates of 5 ms and a timeout of 0.1 s keep the edge-by-edge input short
  const d = einschalten({ settings: { F1_messzeit: 5, F1_timeout: 100 } });
  const t = new Terminal(d.b);
  const an = 2.0;
  const aus = 2.06;
  d.sig.square({ freq: 18.75e6, clk: d.clk, duty: 0.25, from: d.zyklus(an), until: d.zyklus(aus) });
  d.bis(aus);
  const zeilen = t.zeilen().map((z) => z.text);
  assert.ok(zeilen.length >= 4, zeilen.join('|'));
  assert.deepEqual(zeilen, Array(zeilen.length).fill('Ueberlauf'));
  assert.equal(d.b.read32('F1_end_ereignis'), d.b.read32('F1_start_ereignis'));
  assert.deepEqual(d.lcd.lines(), [' F = Ueberlauf  ', ' P = Ueberlauf  ']);
  assert.equal(t.frage('FETC?'), '9.9E+37');
  assert.equal(t.frage('SYST:ERR?'), '0,"No error"');
  assert.ok(d.led.some((l) => l.on > an * 1e9), 'the LED flashes');

  // quiet from 2.06 s: no further line, the labels once the timeout has run out
  d.bis(2.3);
  const spaeter = t.zeilen().filter((z) => z.ergebnis && z.endNs > (aus + 0.01) * 1e9);
  assert.deepEqual(spaeter.map((z) => z.text), []);
  assert.deepEqual(d.lcd.lines(), LABELS);
  assert.equal(t.frage('FETC?'), '9.91E+37');
});

test('open input, the phase watch flag raised once (as by a glitch the capture missed): no signal', { skip }, () => {
  const d = einschalten();
  const t = new Terminal(d.b);
  d.bis(1);
  d.pio.poke(() => {
    d.b.mcu.pio[0].irq |= 1;
  });
  d.bis(1.01);
  assert.equal(d.b.mcu.pio[0].irq & 1, 0, 'the firmware took the flag');
  d.bis(2.5);
  assert.deepEqual(t.zeilen(), []);
  assert.deepEqual(d.lcd.lines(), LABELS);
  assert.equal(t.frage('FETC?'), '9.91E+37');
});
