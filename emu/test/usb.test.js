'use strict';
// The USB serial port on the real image, with the strict host of
// lib/usb_host.js: enumeration at both crystals and both clocks, commands
// and replies per port beside UART0, results only while DTR is held, a host
// that stops reading, bus reset, unplug, suspend and reopen without a gap in
// the measurement, malformed requests and random bytes, a settings save
// during traffic.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { UsbHost, setupPaket } = require('../lib/usb_host');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

function geraet(opts = {}) {
  const d = einschalten({ freq: 1000, ...opts });
  const h = new UsbHost(d.b);
  h.anstecken();
  return { d, h };
}
function bisAufgezaehlt(d, h, max = 1) {
  const ende = d.s + max;
  while (!h.enumeriert && d.s < ende) d.bis(d.s + 0.01);
  assert.ok(h.enumeriert, 'enumerated');
}
function oeffnen(d, h) {
  let fertig = false;
  h.oeffnen(() => (fertig = true));
  const ende = d.s + 0.1;
  while (!fertig && d.s < ende) d.bis(d.s + 0.001);
  assert.ok(fertig, 'port opened');
}
// A query on USB; the reply line (the lines before it are results).
function frage(d, h, text, max = 0.2) {
  h.nehmen();
  h.schreiben(`${text}\n`);
  const ende = d.s + max;
  let alles = '';
  for (;;) {
    d.bis(d.s + 0.002);
    alles += h.nehmen();
    const zeilen = alles.split('\r\n');
    const antwort = zeilen.slice(0, -1).find((z) => !/Hz$/.test(z));
    if (antwort !== undefined) return antwort;
    if (d.s >= ende) return null;
  }
}
function ergebnisZeiten(d, von) {
  return d
    .zeilen()
    .filter((l) => l.t >= von * 1e9 && /Hz$/.test(l.text))
    .map((l) => l.t / 1e9);
}
// results on UART0 came at the gate's pace, none missing
function ohneLuecke(d, von, bis) {
  const t = ergebnisZeiten(d, von).filter((x) => x <= bis);
  assert.ok(t.length >= Math.floor((bis - von) / 0.3337) - 1, `${t.length} results on UART0 between ${von} and ${bis} s`);
  for (let i = 1; i < t.length; i++) assert.ok(t[i] - t[i - 1] < 0.34, `gap of ${(t[i] - t[i - 1]).toFixed(3)} s at ${t[i]}`);
}

test('enumeration as Linux does it, at both crystals and both clocks', { skip }, async (t) => {
  for (const [name, straps] of [
    ['12 MHz, 150 MHz', {}],
    ['10 MHz crystal', { 14: 'low' }],
    ['300 MHz', { 15: 'low' }],
  ]) {
    await t.test(name, () => {
      const { d, h } = geraet({ straps, freq: null });
      bisAufgezaehlt(d, h);
      const { geraet: g, text, konfig } = h.beschreibung;
      assert.equal(g.idVendor, 0x2e8a);
      assert.equal(g.idProduct, 0x000a);
      assert.deepEqual(g.klasse, [0xef, 2, 1], 'class of a function with an interface association');
      assert.equal(text.hersteller, 'Ravo');
      assert.equal(text.produkt, 'Varek-Tolum');
      // the serial number is the flash's unique ID, as *IDN? on UART0 gives it
      const idn = new Terminal(d.b).frage('*IDN?');
      assert.equal(text.seriennummer, idn.split(',')[2]);
      assert.equal(konfig.einGroesse, 64);
      assert.equal(konfig.ausGroesse, 64);
      assert.ok(d.b.usb.clkUsb === 48e6, 'clk_usb 48 MHz from PLL_USB');
    });
  }
});

test('both ports at once: replies where the command came from, results on each stream', { skip }, () => {
  const { d, h } = geraet();
  bisAufgezaehlt(d, h);
  d.bis(2.2);
  const uart = new Terminal(d.b);
  assert.equal(ergebnisZeiten(d, 0).length > 0, true);
  h.nehmen();
  d.bis(2.6);
  assert.equal(h.nehmen(), '', 'no result lines while no program holds DTR');
  oeffnen(d, h);
  const uartVorher = d.zeilen().length;
  assert.match(frage(d, h, '*IDN?'), /^Ravo,Varek-Tolum,[0-9A-F]{16},/);
  assert.equal(frage(d, h, 'FETC?'), '1.000000000E+3');
  // a setting changed on USB is the device's: UART0 sees it
  assert.equal(frage(d, h, 'FORM:DIG?'), '7');
  assert.equal(frage(d, h, 'FORM:DIG 5;DIG?'), '5');
  assert.equal(uart.frage('FORM:DIG?'), '5');
  assert.equal(
    d.zeilen().slice(uartVorher).filter((l) => !/Hz$/.test(l.text)).length,
    1,
    'of the replies only the UART query went to UART0',
  );
  // STReam is per port
  assert.equal(frage(d, h, 'STR OFF;STR?'), '0');
  assert.equal(uart.frage('STR?'), '1');
  d.bis(d.s + 1);
  assert.equal(h.nehmen(), '', 'USB stream off');
  assert.ok(ergebnisZeiten(d, d.s - 1).length >= 2, 'UART0 stream on');
  assert.equal(frage(d, h, 'STR ON'), null);
  d.bis(d.s + 1);
  const z = h.nehmen().split('\r\n');
  assert.ok(z.filter((x) => x === '1.0000 kHz').length >= 2, `results again: ${z}`);
  // a query sent byte by byte across several packets
  for (const c of '*OPC?\n') h.schreiben(c);
  d.bis(d.s + 0.05);
  assert.match(h.nehmen(), /(^|\n)1\r\n/);
});

test('DTR: no stale burst on reopen; a host that stops reading blocks nothing', { skip }, () => {
  const { d, h } = geraet({ settings: { F1_messzeit: 10 } }); // about 100 results per second
  bisAufgezaehlt(d, h);
  d.bis(2.1);
  oeffnen(d, h);
  d.bis(2.4);
  assert.ok(h.nehmen().split('\r\n').length > 20);
  // the program stops reading: the device fills its buffer, then drops lines
  h.setLesen(false);
  d.bis(4.4);
  const vonUart = ergebnisZeiten(d, 2.4).filter((x) => x < 4.4);
  assert.ok(vonUart.length > 190, `UART0 kept its pace: ${vonUart.length} results in 2 s`);
  h.setLesen(true);
  d.bis(4.45);
  h.nehmen();
  const verloren = Number(frage(d, h, 'STR:DROP?'));
  assert.ok(verloren > 0, `dropped lines counted (${verloren})`);
  assert.equal(new Terminal(d.b).frage('STR:DROP?'), '0', 'UART0 drops none');
  // every line that did come is whole
  d.bis(d.s + 0.3);
  for (const l of h.nehmen().split('\r\n').slice(0, -1)) assert.match(l, /^\d+\.\d+ k?Hz$/);
  // closed: nothing is queued; reopened: the first lines are fresh
  let zu = false;
  h.schliessen(() => (zu = true));
  d.bis(d.s + 0.5);
  assert.ok(zu);
  h.nehmen();
  const offen = d.s;
  oeffnen(d, h);
  d.bis(d.s + 0.05);
  const neu = h.nehmen().split('\r\n').filter(Boolean);
  assert.ok(neu.length <= Math.ceil((d.s - offen) / 0.0101) + 1, `${neu.length} lines after reopening: fresh ones only`);
});

test('bus reset, unplug and replug, suspend and resume: the measurement goes on, the port comes back', { skip }, () => {
  const { d, h } = geraet();
  bisAufgezaehlt(d, h);
  d.bis(2.1);
  oeffnen(d, h);
  const von = d.s;

  // a line begun before a bus reset does not run into the first one after it
  h.schreiben('*ID');
  d.bis(d.s + 0.01);
  let fertig = false;
  h.busReset(() => (fertig = true));
  d.bis(d.s + 0.05);
  assert.ok(fertig);
  assert.equal(d.b.usb.addr, 0, 'the device forgot its address');
  h.abstecken();
  d.bis(d.s + 0.5);
  h.anstecken();
  bisAufgezaehlt(d, h);
  oeffnen(d, h);
  assert.equal(frage(d, h, 'N?'), null, 'no reply to the remains of the line');
  assert.equal(frage(d, h, 'SYST:ERR?'), '-113,"Undefined header"');
  assert.match(frage(d, h, '*IDN?'), /^Ravo/);

  h.suspendieren();
  d.bis(d.s + 0.5);
  h.aufwecken();
  d.bis(d.s + 0.05);
  assert.match(frage(d, h, '*OPC?'), /^1$/);
  d.bis(d.s + 0.7);
  assert.ok(h.nehmen().includes('1.000000 kHz'), 'results again after the resume');
  ohneLuecke(d, von, d.s);
});

test('malformed requests are answered with STALL, then the device works on', { skip }, () => {
  const { d, h } = geraet({ freq: null });
  bisAufgezaehlt(d, h);
  const faelle = [
    ['unknown standard request', setupPaket(0x80, 0x33, 0, 0, 8)],
    ['GET_DESCRIPTOR of a string that does not exist', setupPaket(0x80, 6, 0x0309, 0x0409, 255)],
    ['GET_DESCRIPTOR(device qualifier)', setupPaket(0x80, 6, 0x0600, 0, 10)],
    ['GET_DESCRIPTOR with the OUT direction', setupPaket(0x00, 6, 0x0100, 0, 18)],
    ['GET_STATUS of an endpoint that does not exist', setupPaket(0x82, 0, 0, 0x85, 2)],
    ['GET_STATUS with wLength 4', setupPaket(0x80, 0, 0, 0, 4)],
    ['CLEAR_FEATURE(ENDPOINT_HALT) of EP3', setupPaket(0x02, 1, 0, 0x03, 0)],
    ['SET_CONFIGURATION 2', setupPaket(0x00, 9, 2, 0, 0)],
    ['SET_ADDRESS 200', setupPaket(0x00, 5, 200, 0, 0)],
    ['SET_INTERFACE', setupPaket(0x01, 11, 0, 0, 0)],
    ['SET_LINE_CODING with wLength 6', setupPaket(0x21, 0x20, 0, 0, 6)],
    ['SET_LINE_CODING to the data interface', setupPaket(0x21, 0x20, 0, 1, 7)],
    ['SEND_BREAK', setupPaket(0x21, 0x23, 100, 0, 0)],
    ['vendor request', setupPaket(0x40, 1, 0, 0, 0)],
  ];
  const fertige = [];
  for (const [name, s] of faelle) {
    let r = null;
    h.steuerung(s, null, (x) => (r = x));
    d.bis(d.s + 0.01);
    fertige.push([name, r && r.status]);
  }
  assert.deepEqual(
    fertige,
    faelle.map(([name]) => [name, 'stall']),
  );
  // a data stage longer than wLength announced, and a line coding with 9 data bits
  const l = Buffer.from([0, 0xc2, 1, 0, 0, 0, 8]);
  for (const [name, daten] of [
    ['OUT longer than announced', Buffer.concat([l, Buffer.from([0])])],
    ['9 data bits', Buffer.from([0, 0xc2, 1, 0, 0, 0, 9])],
  ]) {
    let r = null;
    h.steuerung(setupPaket(0x21, 0x20, 0, 0, 7), daten, (x) => (r = x));
    d.bis(d.s + 0.01);
    assert.equal(r && r.status, 'stall', name);
  }
  let r = null;
  h.steuerung(setupPaket(0xa1, 0x21, 0, 0, 7), null, (x) => (r = x));
  d.bis(d.s + 0.01);
  assert.equal(r.status, 'ok');
  assert.deepEqual([...r.data], [0x80, 0x25, 0, 0, 0, 0, 8], 'the line coding of the last valid SET_LINE_CODING');
  h.steuerung(setupPaket(0x82, 0, 0, 0x82, 2), null, (x) => (r = x));
  d.bis(d.s + 0.01);
  assert.deepEqual([r.status, ...r.data], ['ok', 0, 0], 'GET_STATUS of EP2 IN');
});

test('10,000 random bytes on the bulk OUT: command errors, no hang, no lost result on UART0', { skip }, () => {
  const { d, h } = geraet();
  bisAufgezaehlt(d, h);
  d.bis(2.1);
  oeffnen(d, h);
  let x = 12345;
  const zufall = Buffer.alloc(10000);
  for (let i = 0; i < zufall.length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    zufall[i] = x >>> 24;
  }
  const von = d.s;
  h.schreiben(zufall);
  d.bis(d.s + 3);
  assert.equal(h._sende.length, 0, 'the device took every byte');
  ohneLuecke(d, von, d.s);
  h.schreiben('\n*CLS\n');
  d.bis(d.s + 0.2);
  assert.match(frage(d, h, '*IDN?'), /^Ravo/);
});

test('a settings save on UART0 during USB traffic: the host waits, nothing is lost', { skip }, () => {
  const { d, h } = geraet();
  bisAufgezaehlt(d, h);
  d.bis(2.1);
  oeffnen(d, h);
  const uart = new Terminal(d.b);
  h.nehmen();
  uart.senden('*SAV 0');
  for (let i = 0; i < 40; i++) h.schreiben('*OPC?\n');
  d.bis(d.s + 1);
  const z = h.nehmen().split('\r\n');
  assert.equal(z.filter((l) => l === '1').length, 40, 'every query answered');
  assert.equal(uart.frage('SYST:ERR?'), '0,"No error"');
});

test('SYSTem:BOOTloader: the boot ROM\'s USB drive comes up in place of the serial port', { skip }, () => {
  const d = einschalten({ freq: 1000, romBoot: true, allowWatchdogReset: true });
  const h = new UsbHost(d.b);
  h.anstecken();
  bisAufgezaehlt(d, h, 2.5);
  d.bis(2.2);
  oeffnen(d, h);
  h.treiber = 'alle'; // the drive is no CDC function
  h.schreiben('SYST:BOOT\n');
  d.bis(d.s + 0.1);
  assert.equal(d.b.watchdog.restarts, 1, 'restarted by the ROM through the watchdog');
  assert.equal(d.b.read32(0x4005800c), 1 << 25, 'SCRATCH0: the activity LED on GPIO25');
  assert.equal(d.b.read32(0x40058010), 0, 'SCRATCH1: both interfaces');
  bisAufgezaehlt(d, h, 1);
  const { geraet: g, text } = h.beschreibung;
  assert.deepEqual([g.idVendor, g.idProduct, text.produkt], [0x2e8a, 0x0003, 'RP2 Boot']);
  const n = d.zeilen().length;
  d.bis(d.s + 1);
  assert.equal(d.zeilen().length, n, 'the counter has stopped');
});
