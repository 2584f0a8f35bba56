'use strict';
// Power-on with settings saved in flash, as the user sees it: the saved
// display function, digits, serial channel, LED time and contrast from the
// first line on.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Board } = require('../lib/board');
const S = require('../lib/speicher');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const PWM_CH3_CC = 0x40050048;

test('saved settings at power-on: frequency display with 5 digits, period on the serial line, LED 20 ticks, contrast 45 %', { skip }, () => {
  const werte = { anzeige_funktion: 1, F1_stellen: 5, ser_ausgabe_kanal: 1, led_zeit: 20, lcd_kontrast: 45 };
  const image = S.mitSaetzen(new Board({ elf: FW_ELF }).image, [{ sektor: 1, platz: 3, bytes: S.satz(werte, 12) }]);
  const d = einschalten({ image, freq: 1000, skipIdle: true });
  d.bis(2.3);
  const zeilen = d.zeilen();
  assert.ok(zeilen.length >= 6, `${zeilen.length} lines`);
  for (const z of zeilen) assert.equal(z.text, '1.0000 ms ');
  assert.deepEqual(d.lcd.lines(), ['  Frequenz F1   ', '   1.0000 kHz   ']);
  for (const l of d.led) assert.ok((l.off - l.on) / 1e6 > 18 && (l.off - l.on) / 1e6 < 20.1, `LED ${(l.off - l.on) / 1e6} ms`);
  assert.equal(d.b.read32(PWM_CH3_CC) & 0xffff, 45);
  assert.deepEqual(d.b.flash.ops, [], 'loading writes nothing');
});
