'use strict';
// Figures of the USB serial port on the real image (scripts/measure.sh part
// usb), with the strict host of lib/usb_host.js attached from power-on:
// - enumeration time from power-on (device time until the host has the port);
// - *IDN? and FETC? latency on USB: from the command's OUT packet to the
//   reply's read URB on the host, median and worst of 20 each (device time);
// - 1 ms gates (about 1000 result lines per second) for USB_SEKUNDEN (30) s
//   of device time while the host reads: lines the device made, lines the
//   host got, STReam:DROPped?, every line whole;
// - processor cycles per result spent for USB while it streams: every
//   instruction of the USB module (its interrupt handler and the main loop's
//   calls into it) and every entry into the USB interrupt, over 200 results,
//   against 1 % of a gate tick; and the longest single run of the handler,
//   which is how long it can hold up the gate tick (same priority).
const fs = require('fs');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { UsbHost } = require('../lib/usb_host');
const { Messblock, gruppiert } = require('./messblock');

const SEKUNDEN = Number(process.env.USB_SEKUNDEN || 30);

function geraet(opts) {
  const d = einschalten({ freq: 100000, ...opts });
  const h = new UsbHost(d.b);
  h.anstecken();
  return { d, h };
}
function bis(d, pred, max) {
  const ende = d.s + max;
  while (!pred() && d.s < ende) d.bis(d.s + 0.001);
  if (!pred()) throw new Error('timed out');
}
function median(a) {
  const s = [...a].sort((x, y) => x - y);
  return s[Math.floor(s.length / 2)];
}

// Address ranges of the USB module's code, from the link map.
function usbCode() {
  const map = fs.readFileSync(FW_ELF.replace(/\.elf$/, '.map'), 'utf8');
  const r = [];
  const re = /^ \.text\.\S+\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) \S*usb_rp2040\.cpp\.obj$/gm;
  for (const m of map.replace(/\n\s{16,}0x/g, ' 0x').matchAll(re)) {
    const a = parseInt(m[1], 16);
    if (a) r.push([a, a + parseInt(m[2], 16)]);
  }
  if (!r.length) throw new Error('no code of usb_rp2040.cpp in the link map');
  return r;
}

function aufzaehlung() {
  const { d, h } = geraet({ freq: null });
  bis(d, () => h.enumeriert, 2);
  return d.s;
}

function latenz() {
  const { d, h } = geraet({});
  bis(d, () => h.enumeriert, 2);
  d.bis(2.2);
  let offen = false;
  h.oeffnen(() => (offen = true));
  bis(d, () => offen, 0.1);
  h.schreiben('STR OFF\n');
  d.bis(d.s + 0.05);
  const u = d.b.usb;
  const aus = u.outToken.bind(u);
  let gesendet = null;
  u.outToken = (...a) => {
    const r = aus(...a);
    if (a[1] === 2 && r === 'ack') gesendet = d.b.timeNs;
    return r;
  };
  const ergebnis = {};
  for (const frage of ['*IDN?', 'FETC?']) {
    const t = [];
    for (let i = 0; i < 20; i++) {
      h.nehmen();
      let angekommen = null;
      const weg = h.onDaten(() => (angekommen = angekommen ?? d.b.timeNs));
      h.schreiben(`${frage}\n`);
      bis(d, () => angekommen !== null, 0.5);
      t.push((angekommen - gesendet) / 1e3);
      h._lauscher.pop();
      void weg;
      d.bis(d.s + 0.003 + 0.0007 * i); // queries at different phases of the gate tick
    }
    ergebnis[frage] = t;
  }
  return ergebnis;
}

// UART0's stream and the display off: the UART would hold each line for its
// 1.2 ms on the wire, the display for its transfers (both are measured
// elsewhere); USB alone carries the results.
const SCHNELL = { F1_messzeit: 1, F1_timeout: 1000, lcd_vorhanden: 0, ser_ausgabe_an: 0 };

function strom() {
  const { d, h } = geraet({ settings: SCHNELL });
  bis(d, () => h.enumeriert, 2);
  d.bis(2.2);
  let offen = false;
  h.oeffnen(() => (offen = true));
  bis(d, () => offen, 0.1);
  // the results made while the USB stream is on: the result counter at the
  // moments the firmware writes the setting
  const marken = [];
  d.b.addAccessHook(d.b.sym('usb_ausgabe_an'), d.b.sym('usb_ausgabe_an') + 1, (a, schreiben) => {
    if (schreiben) marken.push(d.b.read32('F1_ergebnis_nr'));
  });
  h.schreiben('STR OFF\n');
  d.bis(d.s + 0.05);
  h.nehmen();
  h.schreiben('STR ON\n');
  d.bis(d.s + SEKUNDEN);
  h.schreiben('STR OFF\n');
  d.bis(d.s + 0.05);
  const zeilen = h.nehmen().split('\r\n');
  const rest = zeilen.pop();
  const ganz = zeilen.every((z) => /^\d+\.\d+ k?Hz$/.test(z)) && rest === '';
  const verloren = d.b.read32('usb_verloren');
  return { gemacht: marken[2] - marken[1], bekommen: zeilen.length, verloren, ganz, sekunden: SEKUNDEN };
}

function zyklen() {
  const { d, h } = geraet({ settings: SCHNELL, skipIdle: false });
  bis(d, () => h.enumeriert, 2);
  d.bis(2.2);
  let offen = false;
  h.oeffnen(() => (offen = true));
  bis(d, () => offen, 0.1);
  d.bis(2.4);
  const bereiche = usbCode();
  const imUsb = (pc) => bereiche.some(([a, e]) => pc >= a && pc < e);
  const core = d.b.mcu.core;
  let usb = 0;
  let eintritte = 0;
  let laengste = 0;
  let lauf = null; // cycle of the handler's entry
  const eintritt = core.exceptionEntry;
  core.exceptionEntry = (n) => {
    const c = core.cycles;
    eintritt(n);
    if (n === 16 + 5) {
      eintritte++;
      usb += core.cycles - c;
      lauf = c;
    }
  };
  const nr0 = d.b.read32('F1_ergebnis_nr');
  const bisNr = nr0 + 200;
  const gate = Math.round(d.b.clkSys / 100 / 999 + 1) * 100;
  const ende = d.b.cycles + 400 * gate;
  let ipsrVorher = core.IPSR;
  while (d.b.read32('F1_ergebnis_nr') < bisNr && d.b.cycles < ende) {
    const pc = d.b.pc;
    const c = core.cycles;
    d.b.runCycles(1);
    if (imUsb(pc)) usb += core.cycles - c;
    // the handler's return: IPSR from 21 back to what it was
    if (ipsrVorher === 21 && core.IPSR !== 21 && lauf !== null) {
      laengste = Math.max(laengste, core.cycles - lauf);
      lauf = null;
    }
    ipsrVorher = core.IPSR;
  }
  core.exceptionEntry = eintritt;
  const n = d.b.read32('F1_ergebnis_nr') - nr0;
  return { proErgebnis: usb / n, eintritte: eintritte / n, laengste, gate, n };
}

// The gate tick's latency: each entry of PWM_IRQ_WRAP against the earliest
// entry the tick's period allows (the wraps are exactly periodic), over
// `ticks` ticks; with and without a host streaming on USB.
function torTakt(mitUsb, ticks = 3000) {
  const { d, h } = geraet({ settings: SCHNELL, skipIdle: false }); // every interrupt on time
  if (!mitUsb) h.abstecken();
  else {
    bis(d, () => h.enumeriert, 2);
    d.bis(2.2);
    let offen = false;
    h.oeffnen(() => (offen = true));
    bis(d, () => offen, 0.1);
  }
  d.bis(2.4);
  const core = d.b.mcu.core;
  const eintritte = [];
  const eintritt = core.exceptionEntry;
  core.exceptionEntry = (n) => {
    if (n === 16 + 4) eintritte.push(core.cycles);
    eintritt(n);
  };
  const periode = (Math.floor(d.b.clkSys / 100 / 999) + 1) * 100;
  d.b.runCycles(ticks * periode);
  core.exceptionEntry = eintritt;
  const basis = Math.min(...eintritte.map((c, k) => c - k * periode));
  return Math.max(...eintritte.map((c, k) => c - k * periode - basis));
}

function main() {
  const t0 = Date.now();
  const ae = aufzaehlung();
  const l = latenz();
  const s = strom();
  const z = zyklen();
  const ohne = torTakt(false);
  const mit = torTakt(true);
  const ziel = 0.01 * z.gate;
  const b = new Messblock('usb');
  b.row('Enumeration from power-on (strict host attached, Linux order)', `${(ae * 1e3).toFixed(0)} ms`, '');
  for (const [f, t] of Object.entries(l)) {
    b.row(`${f} on USB: OUT packet to the host's read URB, median / worst of ${t.length}`,
      `${median(t).toFixed(0)} us / ${Math.max(...t).toFixed(0)} us`, '');
  }
  b.row(`Gates of 1 ms for ${s.sekunden} s of device time: results made, lines the host got, dropped`,
    `${gruppiert(s.gemacht)}, ${gruppiert(s.bekommen)}, ${s.verloren}`, `none lost: ${s.gemacht === s.bekommen && s.verloren === 0 && s.ganz ? 'PASS' : 'MISS'}`);
  b.row(`Cycles per result for USB while it streams (${z.n} results, 1 ms gates, ${z.eintritte.toFixed(2)} interrupts each)`,
    `${gruppiert(Math.round(z.proErgebnis))} (${((100 * z.proErgebnis) / z.gate).toFixed(2)} % of a gate tick)`,
    `<= 1 % (${gruppiert(Math.round(ziel))}): ${z.proErgebnis <= ziel ? 'PASS' : 'MISS'}`);
  b.row('Longest run of the USB interrupt (entry to return), which can hold up the gate tick', `${gruppiert(z.laengste)} cycles`, '');
  b.row('Gate tick: latest entry against its period over 3 000 ticks, without / with USB streaming',
    `${gruppiert(ohne)} / ${gruppiert(mit)} cycles`, `no later with USB: ${mit <= ohne ? 'PASS' : 'MISS'}`);
  b.note(
    `Measured with emu/tools/usb_messung.js at 150 MHz, input 100 kHz; the 1 ms gates with UART0's stream and the display off ` +
      `(UART0 at 115200 baud carries about 800 lines per second); ${((Date.now() - t0) / 1e3).toFixed(0)} s wall.`,
  );
  process.stdout.write(b.text());
  b.write();
}

main();
