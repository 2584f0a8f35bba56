'use strict';
// Commands on the real image, as a host on the serial line sees them: *IDN?
// against the splash, settings that change what the display shows and the
// line sends, the stream stopped and restarted, FETC?/READ?/MEAS?, *RST;
// at 300 MHz with inverted levels the same commands work. Every line on the
// wire is either a whole result line or a whole reply.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

// Replies and result lines in the order they came, with CR LF on each.
function pruefeLeitung(t, ergebnisse, antworten) {
  const z = t.zeilen();
  for (const l of z) assert.ok(l.crlf, `line ${JSON.stringify(l.text)} ends with CR LF`);
  const fremd = z.filter((l) => l.ergebnis && !ergebnisse.includes(l.text));
  assert.deepEqual(fremd, [], 'result lines are whole');
  assert.deepEqual(
    z.filter((l) => !l.ergebnis).map((l) => l.text),
    antworten,
    'replies are whole and in order',
  );
}

test('*IDN? in the start phase, settings at run time, stream off and on, READ?, *RST', { skip }, () => {
  const d = einschalten({ freq: 1000, skipIdle: true });
  const t = new Terminal(d.b);
  const antworten = [];
  const frage = (text, erwartet, opts) => {
    const a = t.frage(text, opts);
    if (erwartet instanceof RegExp) assert.match(a ?? '', erwartet, text);
    else assert.equal(a, erwartet, text);
    antworten.push(a);
    return a;
  };

  // start phase: the splash is up, the measurement runs, nothing shown yet
  d.bis(0.25);
  const splash = d.lcd.lines();
  assert.deepEqual(splash, ['Ravo Varek-Tolum', 'V1.0x 2022-05-14']);
  const idn = frage('*IDN?', /^[^,]+,[^,]+,[0-9A-F]+,[^,]+$/).split(',');
  assert.equal(`${idn[0]} ${idn[1]}`, splash[0], 'maker and model as on the splash');
  assert.equal(idn[3], splash[1], 'firmware version as on the splash');
  frage('FETC?', '9.91E+37'); // no result yet
  frage('SYST:ERR?', '-230,"Data corrupt or stale"');
  d.bis(1.0);
  frage('fetch?', '1.000000000E+3'); // full precision: 10 digits at the 1/3 s gate

  // after the start phase: display function and digits
  d.bis(2.1);
  t.senden('DISP:FUNC PER;:FORM:DIG 4');
  d.bis(d.s + 0.8);
  const l = d.lcd.lines();
  assert.equal(l[0], '   Periode F1   ');
  assert.equal(l[1].trim(), '1.000 ms');
  assert.equal(t.zeilen().at(-1).text, '1.000 kHz');

  // the stream stops; display and LED go on
  t.senden('STReam OFF');
  d.bis(d.s + 0.05);
  const zeilenAus = t.zeilen().length;
  const ledAus = d.led.length;
  d.bis(d.s + 1.0);
  assert.equal(t.zeilen().length, zeilenAus, 'no result lines while the stream is off');
  assert.ok(d.led.length >= ledAus + 2, 'the LED still flashes');
  frage('STR?', '0');
  t.senden('STR ON');
  d.bis(d.s + 0.5);
  assert.ok(t.zeilen().length >= zeilenAus + 2, 'result lines again');

  // READ? answers right after the next result line; MEAS:PER? the same in seconds
  const a = frage('READ?', '1.000000000E+3');
  const z = t.zeilen();
  const i = z.findIndex((x) => x.text === a && x.startNs > 2.1e9 && !x.ergebnis);
  assert.ok(z[i - 1].ergebnis, 'the line before the reply is its result');
  frage('MEAS:PER?', '1.000000000E-3');

  // a shorter gate: results every 0.1 s
  t.senden('SENS:FREQ:GATE:TIME 0.1');
  d.bis(d.s + 0.05);
  const n0 = t.zeilen().length;
  d.bis(d.s + 0.62);
  const neu = t.zeilen().slice(n0).filter((x) => x.ergebnis);
  assert.ok(neu.length >= 5, `${neu.length} results`);
  for (let k = 1; k < neu.length; k++) {
    const dt = (neu[k].endNs - neu[k - 1].endNs) / 1e9;
    assert.ok(Math.abs(dt - 0.1) < 0.002, `${dt} s between results`);
  }

  // *RST: the build values again
  t.senden('*RST');
  d.bis(d.s + 0.9);
  assert.deepEqual(d.lcd.lines(), ['F = 1.000000 kHz', 'P = 1.000000 ms ']);
  assert.equal(t.zeilen().at(-1).text, '1.000000 kHz');
  frage('SYST:ERR?', '0,"No error"');
  pruefeLeitung(t, ['1.000000 kHz', '1.000 kHz'], antworten);
});

test('300 MHz, inverted levels: commands on the same baud rate and inversion as the result lines', { skip }, () => {
  const d = einschalten({ freq: 1000, straps: { 15: 'low', 18: 'low' } });
  const t = new Terminal(d.b);
  d.bis(0.2);
  assert.equal(d.b.uart0.rxInverted, true);
  assert.equal(d.b.level(17), 0, 'the host idles at the inverted mark');
  assert.match(t.frage('*IDN?'), /^Ravo,Varek-Tolum,[0-9A-F]+,V1\.0x 2022-05-14$/);
  d.bis(0.9);
  assert.equal(t.frage('FETC?;CONF:PER;:FETC?'), '1.000000000E+3;1.000000000E-3');
  assert.equal(t.frage('FREQ:TIM 57;:SYST:ERR?'), '-222,"Data out of range"', 'the interval limit at 300 MHz');
  pruefeLeitung(t, ['1.000000 kHz'], t.antworten().map((x) => x.text));
});
