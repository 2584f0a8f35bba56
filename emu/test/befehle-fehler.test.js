'use strict';
// Bad input on the real image: lines longer than the input buffer, binary
// bytes, framing errors, a break, a host at the wrong baud rate, and
// commands while the display's busy flag is stuck. Each gives its error in
// the queue (or nothing), never a reply to a damaged line, never a hang; the
// result lines stay whole and the stack stays within its budget.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const STACK_LO = 0x20041c00;
const STACK_HI = 0x20042000;
const FARBE = 0xa5a5a5a5;

// Paints the free stack below the current SP (at init_timer's entry).
function stackMalen(b) {
  const sp = b.mcu.core.SP >>> 0;
  for (let a = STACK_LO; a < sp - 64; a += 4) b.write32(a, FARBE);
}
function hochwasser(b) {
  for (let a = STACK_LO; a < STACK_HI; a += 4) if (b.read32(a) >>> 0 !== FARBE) return STACK_HI - a;
  return 0;
}

function nurGanzeErgebnisse(t, texte) {
  const z = t.zeilen();
  for (const l of z) assert.ok(l.crlf, JSON.stringify(l.text));
  assert.deepEqual(z.filter((l) => l.ergebnis && !texte.includes(l.text)), [], 'result lines whole');
  return z;
}

test('too long, binary, framing errors, a break, the wrong baud rate: the error, no reply, the old value', { skip }, () => {
  const d = einschalten({ freq: 1000, skipIdle: true });
  stackMalen(d.b);
  const t = new Terminal(d.b);
  d.bis(2.1);
  const fehler = (was) => assert.equal(t.frage('SYST:ERR?'), was);
  const stellen = () => d.b.read32('F1_stellen');

  // 97 characters: one more than the buffer; dropped whole, not executed
  t.senden(`FORM:DIG 3;${' '.repeat(86)}`);
  fehler('-363,"Input buffer overrun"');
  assert.equal(stellen(), 7);
  t.senden(`FORM:DIG 3;${' '.repeat(85)}`); // 96: fits
  fehler('0,"No error"');
  assert.equal(stellen(), 3);

  // bytes that are no printable ASCII anywhere in the line
  t.senden([...Buffer.from('FORM:DIG 4'), 0x00, 0xff, 0x80, 0x1b], { ende: '\n' });
  d.bis(d.s + 0.01);
  t.u.send([0x07, 0x0a]);
  fehler('-101,"Invalid character"');
  assert.equal(t.frage('SYST:ERR:COUN?'), '1', 'one error per line, the first one');
  fehler('-101,"Invalid character"');
  assert.equal(stellen(), 3);

  // a framing error in the middle of a line
  t.senden('FORM:DIG 5', { framingError: [4] });
  fehler('-362,"Framing error in program message"');
  assert.equal(stellen(), 3);

  // a break discards what came before it, without an error
  t.senden('FORM:DIG 6', { ende: '', break: 40 });
  t.senden('FORM:DIG?;:SYST:ERR?');
  assert.deepEqual(t.warten(1).map((a) => a.text), ['3;0,"No error"']);

  // the host at half the rate: garbage, refused; the device answers afterwards
  t.senden('FORM:DIG 9', { baud: 57600 });
  t.senden('', { gap: 20 }); // after a pause: the receiver has found its frames again
  const a = t.frage('SYST:ERR?');
  assert.match(a, /^-(101|102|113|362|363),/, a);
  assert.equal(stellen(), 3);
  t.senden('*CLS');

  // 3000 random bytes, then a clean line: the device is still there
  let x = 12345;
  const rauschen = Array.from({ length: 3000 }, () => (x = (x * 1103515245 + 12345) >>> 0) >>> 24);
  t.u.send(rauschen);
  t.senden('');
  t.senden('*CLS');
  assert.equal(t.frage('*OPC?', { maxMs: 1000 }), '1');
  fehler('0,"No error"');

  // the measurement went on all the while
  const t0 = d.s;
  const z0 = t.zeilen().filter((l) => l.ergebnis).length;
  d.bis(t0 + 0.7);
  assert.ok(t.zeilen().filter((l) => l.ergebnis).length >= z0 + 2, 'results go on');
  assert.ok(d.led.filter((f) => f.on > t0 * 1e9).length >= 2, 'LED flashes go on');
  nurGanzeErgebnisse(t, ['1.000000 kHz', '1.00 kHz']);
  assert.equal(d.b.mcu.core.IPSR, 0, 'no fault handler');
  const hw = hochwasser(d.b);
  assert.ok(hw <= 768, `stack high-water ${hw} bytes`);
});

test('stuck busy display: replies within 10 ms whatever the display does, bursts all answered, results at the gate pace', { skip }, () => {
  const d = einschalten({ freq: 1000, lcd: { stuckBusy: true } });
  const t = new Terminal(d.b);
  // sent while lcd_init still waits on the busy flag: taken in by the interrupt
  d.bis(0.3);
  t.senden('*IDN?');
  const idn = t.warten(1, { maxMs: 4000 });
  assert.equal(idn.length, 1, 'the reply comes once the main loop runs');
  assert.match(idn[0].text, /^Ravo,Varek-Tolum,/);
  assert.equal(t.frage('FORM:DIG 5;DIG?', { maxMs: 1500 }), '5');
  // three lines at once: all answered
  t.senden('*OPC?\n*OPC?\nSYST:ERR?', {});
  assert.deepEqual(t.warten(3, { maxMs: 3000 }).map((x) => x.text), ['1', '1', '0,"No error"']);
  // three lines of 54 bytes right after a result, while its values wait on
  // the display
  const z0 = t.zeilen().length;
  assert.ok(d.b.runUntil(() => t.zeilen().length > z0, { maxCycles: 3e8 }), 'a result line');
  const lang = `${'*OPC?;'.repeat(8)}*OPC?`;
  t.senden(`${lang}\n${lang}\n${lang}`);
  const lange = t.warten(3, { maxMs: 100 });
  assert.equal(lange.filter((x) => x.text === Array(9).fill('1').join(';')).length, 3, 'all three long lines answered');
  // a query every 100 ms: each reply within 10 ms of the line's end
  for (let i = 0; i < 8; i++) {
    d.bis(d.s + 0.1);
    const item = t.senden('*OPC?');
    assert.ok(d.b.runUntil(() => item.endCycle !== null, { maxCycles: 1e8 }));
    const antwort = t.warten(1, { maxMs: 10 });
    assert.equal(antwort.length, 1, `query ${i} answered within 10 ms`);
  }
  assert.equal(t.frage('SYST:ERR?', { maxMs: 10 }), '0,"No error"');
  const z = nurGanzeErgebnisse(t, ['1.000000 kHz', '1.0000 kHz']);
  const erg = z.filter((l) => l.ergebnis && l.startNs > z[z0 - 1].startNs);
  assert.ok(erg.length >= 3, `${erg.length} results`);
  for (let i = 1; i < erg.length; i++) assert.ok((erg[i].endNs - erg[i - 1].endNs) / 1e9 < 0.34, 'one result per gate');
});
