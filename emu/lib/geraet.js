'use strict';
// The whole device as its user sees it: board with PIO, signal source on F1,
// display, LED and serial line, settings poked at main() entry. Records what
// leaves the device with its device time: every change of the screen text,
// every LED flash and every serial line.
const path = require('path');
const { Board } = require('./board');
const { PioModel } = require('./pio');
const { SignalSource } = require('./signal');
const { Lcd } = require('./lcd');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const PIN_E = 9;
const PIN_LED = 25;

// opts: straps, poti (wiper or null), image (flash content; default: the ELF's), lcd (options of the display model),
// settings ({ name: value } poked at main()), freq and duty (square wave on F1, duty its high part, from the
// moment the clocks are final, i.e. at the entry of init_timer; `aus`: device
// time in s at which it ends), skipIdle (idle passes skipped from power-on,
// lib/leerlauf.js; default), fast (the fast capture path, lib/schnellpfad.js;
// default unless EMU_LOCKSTEP=1), allowWatchdogReset (without it a watchdog restart fails the
// scenario), xtalPpm (crystal off its nominal frequency; freq and device time
// stay true), eintritt (fn(b) right after the boot, e.g. to enter the image
// another way), romBoot (power-on through the genuine boot ROM, lib/bootrom.js),
// freq2/duty2/delay2 (a square wave on F2, GPIO4, its first fall delay2 s after
// F1's start; freq2 0: a source holding the pin high; null: nothing connected).
function einschalten({ straps = {}, poti = null, lcd = {}, settings = {}, freq = null, duty = 0.5, freq2 = null, duty2 = 0.5, delay2 = 0, aus = Infinity, skipIdle = true, fast, xtalPpm = 0, elf = FW_ELF, image, allowWatchdogReset = false, eintritt = null, romBoot = false } = {}) {
  const b = new Board({ elf, image, straps, poti, xtalPpm, allowWatchdogReset, skipIdle, romBoot });
  const pio = new PioModel(b, { lazy: true, fast });
  const display = new Lcd(b, lcd);
  const bild = []; // { t (ns), lines } at every change of the screen text
  let zuletzt = '';
  b.onPinChange(PIN_E, (level) => {
    if (level) return; // the controller takes transfers on the falling edge
    const l = display.lines();
    const j = l.join('\n');
    if (j !== zuletzt) {
      zuletzt = j;
      bild.push({ t: b.timeNs, lines: l });
    }
  });
  const led = []; // { on, off } in ns
  b.onPinChange(PIN_LED, (level) => {
    if (level) led.push({ on: b.timeNs, off: null });
    else if (led.length) led[led.length - 1].off = b.timeNs;
  });

  b.boot({ throwOnError: true });
  if (eintritt) eintritt(b);
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main not reached');
  b.writeVars(settings);
  // clk_sys is final once the straps are handled
  if (!b.runUntilPc('init_timer', { maxCycles: 1e7 })) throw new Error('init_timer not reached');
  const clk = b.clkSys;
  const sig = new SignalSource(b, pio);
  const c0 = b.cycles;
  const t0 = b.timeNs;
  const zyklus = (t) => Math.round(c0 + (t * 1e9 - t0) * (clk / 1e9));
  const ab = b.cycles + 1000;
  if (freq) sig.square({ freq, clk, duty, from: ab, until: aus === Infinity ? Infinity : zyklus(aus) });
  const sig2 = freq2 === null ? null : new SignalSource(b, pio, 4);
  if (freq2) sig2.square({ freq: freq2, clk, duty: duty2, from: ab + delay2 * clk, until: aus === Infinity ? Infinity : zyklus(aus) });

  const dev = {
    b,
    pio,
    sig,
    sig2,
    lcd: display,
    bild,
    led,
    clk,
    // device time (s) of init_timer's entry: the start phase counts from here
    tInit: t0 / 1e9,
    // device time now, in seconds
    get s() {
      return b.timeNs / 1e9;
    },
    // runs until device time t (seconds)
    bis(t) {
      const ns = t * 1e9 - b.timeNs;
      if (ns > 0) b.runNs(ns);
      return dev;
    },
    // cycle at device time t (seconds), for signal segments; clk_sys is constant from here
    zyklus,
    // device time (s) of a cycle from init_timer on
    zeit(c) {
      return (t0 + ((c - c0) * 1e9) / clk) / 1e9;
    },
    // serial lines: { text (without CR LF), crlf, t (ns, end of the LF's stop bit) }
    zeilen() {
      const out = [];
      let s = '';
      for (const e of b.uart0.sent) {
        s += String.fromCharCode(e.byte);
        if (e.byte === 10) {
          out.push({ text: s.replace(/\r\n$/, ''), crlf: s.endsWith('\r\n'), t: e.endNs });
          s = '';
        }
      }
      return out;
    },
    // screen text at device time t (seconds)
    bildBei(t) {
      let l = null;
      for (const e of bild) {
        if (e.t > t * 1e9) break;
        l = e.lines;
      }
      return l;
    },
    // first time (ns) at or after `ab` (s) at which the screen is `lines`
    wann(lines, ab = 0) {
      const j = lines.join('\n');
      const e = bild.find((x) => x.t >= ab * 1e9 && x.lines.join('\n') === j);
      return e ? e.t : null;
    },
  };
  return dev;
}

module.exports = { einschalten, FW_ELF };
