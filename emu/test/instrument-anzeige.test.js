'use strict';
// Statistics on a 20x4 display: lines 3 and 4 show mean and standard
// deviation while they are on and are blanked when they go off; the time
// base lines (here a correction set by hand) take lines 3 and 4 over.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

test('20x4: statistics in lines 3 and 4, blank when off, the time base lines win', { skip }, () => {
  const d = einschalten({ lcd: { cols: 20, rows: 4 }, settings: { lcd_breite: 20 }, freq: 1000 });
  const t = new Terminal(d.b);
  d.bis(2.5);
  assert.deepEqual(d.lcd.lines().slice(2), [' '.repeat(20), ' '.repeat(20)], 'nothing before');
  t.senden('CALC:AVER:STAT ON');
  d.bis(d.s + 1.2);
  assert.deepEqual(d.lcd.lines().slice(2), ['  M = 1.000000 kHz  ', '   s = 0.000 Hz     ']);
  assert.equal(t.frage('CALC:AVER:ALL?').split(',')[4] >= 3, true);
  t.senden('CALC:AVER:STAT OFF');
  d.bis(d.s + 0.5);
  assert.deepEqual(d.lcd.lines().slice(2), [' '.repeat(20), ' '.repeat(20)], 'blank again');
  t.senden('CALC:AVER:STAT ON;:ROSC:CORR 1000');
  d.bis(d.s + 1.2);
  assert.match(d.lcd.lines()[2], /^Korr\. +\+1000\.0 ppb/);
  assert.match(d.lcd.lines()[3], /gesetzt/);
});
