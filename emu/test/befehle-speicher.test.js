'use strict';
// Saving and restoring settings by command on the real image: *SAV 0 writes
// a record into the emulated flash, the next power-on starts with it (here:
// no result lines, the frequency display, 5 digits, a 0.1 s gate), *RST
// gives the build values, *RCL 0 the saved ones again. *IDN? carries the
// flash chip's unique ID as the serial number.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');
const { UNIQUE_ID } = require('../lib/flash');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

// Both power-ons run the genuine boot ROM, whose flash functions write the record.
test('*SAV 0 over a power cycle, *RST, *RCL 0; the serial number is the unique ID', { skip }, () => {
  const d = einschalten({ freq: 1000, romBoot: true });
  const t = new Terminal(d.b);
  d.bis(0.3);
  const serie = Buffer.from(UNIQUE_ID).toString('hex').toUpperCase();
  assert.equal(t.frage('*IDN?'), `Ravo,Varek-Tolum,${serie},V1.0x 2022-05-14`);
  assert.equal(t.frage('FORM:DIG 5;:DISP:FUNC FREQ;:STR OFF;:FREQ:GATE:TIME 0.1;*SAV 0;*OPC?'), '1');
  assert.ok(d.b.flash.ops.some((o) => o.kind === 'program'), 'a record was written');
  assert.equal(t.frage('SYST:ERR?'), '0,"No error"');
  assert.deepEqual(d.b.flash.warnings, []);
  assert.deepEqual(d.b.flash.xipFaults, []);

  const d2 = einschalten({ freq: 1000, image: d.b.flash.contentAt(d.b.cycles), romBoot: true });
  const t2 = new Terminal(d2.b);
  d2.bis(2.5);
  assert.deepEqual(t2.zeilen(), [], 'the stream stays off from power-on');
  assert.equal(d2.lcd.lines()[0], '  Frequenz F1   ');
  assert.equal(d2.lcd.lines()[1].trim(), '1.0000 kHz');
  assert.equal(t2.frage('STR?;:FORM:DIG?;:FREQ:GATE:TIME?;:DISP:FUNC?'), '0;5;0.100133;FREQ');
  // *RST: the build values, the stream's setting apart (communication)
  assert.equal(t2.frage('*RST;:STR?;:FORM:DIG?;:FREQ:GATE:TIME?;:DISP:FUNC?'), '0;7;0.333444;BOTH');
  assert.equal(t2.frage('*RCL 0;:STR?;:FORM:DIG?;:FREQ:GATE:TIME?;:DISP:FUNC?'), '0;5;0.100133;FREQ');
  assert.equal(t2.frage('*SAV 1;:SYST:ERR?'), '-222,"Data out of range"');
});

// A timeout that the 150 MHz clock allows and 300 MHz does not (the capture's
// 32-bit stamps wrap after 57.27 s there): loaded at 300 MHz it keeps its
// build value, and the refusal waits in the error queue.
test('a timeout saved at 150 MHz, loaded at 300 MHz: the build value and -222', { skip }, () => {
  const d = einschalten({ freq: 1000 });
  const t = new Terminal(d.b);
  d.bis(0.3);
  assert.equal(t.frage('FREQ:TIM 100;*SAV 0;*OPC?;:SYST:ERR?'), '1;0,"No error"');
  const gespeichert = d.b.flash.contentAt(d.b.cycles);

  const d2 = einschalten({ freq: 1000, straps: { 15: 'low' }, image: gespeichert });
  const t2 = new Terminal(d2.b);
  d2.bis(0.3);
  assert.equal(t2.frage('FREQ:TIM?;:SYST:ERR?;:SYST:ERR?'), '11.014667;-222,"Data out of range";0,"No error"');
  assert.equal(t2.frage('*RCL 0;:FREQ:TIM?;:SYST:ERR?'), '11.014667;-222,"Data out of range"', '*RCL checks as well');

  const d3 = einschalten({ freq: 1000, image: gespeichert });
  const t3 = new Terminal(d3.b);
  d3.bis(0.3);
  assert.equal(t3.frage('FREQ:TIM?;:SYST:ERR?'), '100.000156;0,"No error"', 'at 150 MHz it loads as saved');
});
