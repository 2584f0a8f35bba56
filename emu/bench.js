#!/usr/bin/env node
'use strict';
// Bench: the real firmware image on the emulated board, shown as a user sees
// it: the display as its screen, the serial lines as they arrive, the LED.
// A square wave feeds F1 (GPIO2). Runs until Ctrl-C or for --time seconds of
// device time. On a terminal the screen is redrawn in place (at most ~10
// times per wall second); otherwise (or with --plain) every display change
// and every serial line is printed as a plain timestamped line.
const path = require('path');
const fs = require('fs');
const { Board } = require('./lib/board');
const { PioModel } = require('./lib/pio');
const { SignalSource } = require('./lib/signal');
const { Lcd } = require('./lib/lcd');
const { PtyBridge } = require('./lib/pty');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../build/target/frequenzzaehler.elf');

const HELP = `usage: scripts/bench.sh [options]      (or: node emu/bench.js [options])

  --freq HZ        signal on F1 (GPIO2) in Hz, suffix k/M allowed (default 1000; 0: no signal)
  --duty D         high fraction of the period, 0 < D < 1 (default 0.5)
  --width 16|20    display: 16 = 16x2 panel, 20 = 20x4 panel (lcd_breite set at main())
  --strap PIN=LVL  strap 14, 15 or 18 'open' (default) or 'low'; repeatable
                   (14 low: 10 MHz crystal, 15 low: 300 MHz, 18 low: inverted UART levels)
  --poti V         trim potentiometer wiper 0..4095 (default: none fitted)
  --time S         stop at S seconds of device time after power-on (default: until Ctrl-C)
  --plain          plain timestamped lines, no redrawing (default when stdout is no terminal)
  --exact          step every main-loop pass (default skips idle passes, which lets an
                   interrupt be taken up to one main-loop pass late)
  --pty[=PATH]     UART0 as a serial port of this machine (a pseudo-terminal, its name is
                   printed; PATH: also a link of that name), both directions; the device
                   then runs at most at real time
  --jitter NS      move each edge of F1 by a uniform random time of up to +-NS nanoseconds
  --set VAR=VALUE  write a firmware variable at main() entry (repeatable), e.g.
                   --set F1_messzeit=33 for gates of 33 ticks
  --help           this text
`;

function fail(msg) {
  process.stderr.write(`bench: ${msg}\n(--help for the options)\n`);
  process.exit(2);
}

function number(text, what) {
  const m = /^([0-9]*\.?[0-9]+(?:e[+-]?[0-9]+)?)([kKM]?)$/.exec(String(text));
  if (!m) fail(`${what}: '${text}' is not a number`);
  return Number(m[1]) * ({ '': 1, k: 1e3, K: 1e3, M: 1e6 })[m[2]];
}

function parseArgs(argv) {
  const o = { freq: 1000, duty: 0.5, width: 16, straps: {}, poti: null, time: Infinity, plain: false, exact: false };
  o.pty = null;
  o.jitter = 0;
  o.set = {};
  for (let i = 0; i < argv.length; i++) {
    let a = argv[i];
    let v;
    const eq = a.indexOf('=');
    if (a.startsWith('--') && eq > 0) {
      v = a.slice(eq + 1);
      a = a.slice(0, eq);
    }
    const val = () => {
      if (v !== undefined) return v;
      if (i + 1 >= argv.length) fail(`${a} needs a value`);
      return argv[++i];
    };
    switch (a) {
      case '--freq':
        o.freq = number(val(), '--freq');
        break;
      case '--duty':
        o.duty = number(val(), '--duty');
        if (!(o.duty > 0 && o.duty < 1)) fail('--duty must lie between 0 and 1');
        break;
      case '--width':
        o.width = Number(val());
        if (o.width !== 16 && o.width !== 20) fail('--width is 16 or 20');
        break;
      case '--strap': {
        const s = /^(14|15|18)=(open|low)$/.exec(val());
        if (!s) fail('--strap takes 14, 15 or 18 = open or low, e.g. --strap 15=low');
        o.straps[s[1]] = s[2];
        break;
      }
      case '--poti': {
        const p = val();
        if (p === 'none') o.poti = null;
        else {
          o.poti = Number(p);
          if (!Number.isInteger(o.poti) || o.poti < 0 || o.poti > 4095) fail('--poti is 0..4095 or none');
        }
        break;
      }
      case '--time':
        o.time = number(val(), '--time');
        break;
      case '--plain':
        o.plain = true;
        break;
      case '--exact':
        o.exact = true;
        break;
      case '--pty':
        o.pty = v === undefined ? '' : v;
        break;
      case '--jitter':
        o.jitter = number(val(), '--jitter');
        break;
      case '--set': {
        const s = /^([A-Za-z_][A-Za-z0-9_]*)=(-?[0-9.]+(?:e[+-]?[0-9]+)?)$/.exec(val());
        if (!s) fail('--set takes NAME=NUMBER, e.g. --set F1_messzeit=33');
        o.set[s[1]] = Number(s[2]);
        break;
      }
      case '--help':
      case '-h':
        process.stdout.write(HELP);
        process.exit(0);
        break;
      default:
        fail(`unknown option '${argv[i]}'`);
    }
  }
  if (!process.stdout.isTTY) o.plain = true;
  return o;
}

function fmtHz(f) {
  if (f >= 1e6) return `${+(f / 1e6).toPrecision(7)} MHz`;
  if (f >= 1e3) return `${+(f / 1e3).toPrecision(7)} kHz`;
  return `${+f.toPrecision(7)} Hz`;
}

function box(lines) {
  const w = lines[0].length;
  return ['+' + '-'.repeat(w) + '+', ...lines.map((l) => '|' + l + '|'), '+' + '-'.repeat(w) + '+'];
}

function main() {
  const o = parseArgs(process.argv.slice(2));
  if (!fs.existsSync(FW_ELF)) fail(`no firmware image at ${FW_ELF} (scripts/build.sh builds it)`);
  const rows = o.width === 20 ? 4 : 2;
  const b = new Board({ elf: FW_ELF, straps: o.straps, poti: o.poti, skipIdle: !o.exact });
  const pio = new PioModel(b, { lazy: true });
  const lcd = new Lcd(b, { cols: o.width, rows });
  const out = process.stdout;
  const plain = o.plain;

  // serial lines, complete at CR LF
  const lines = []; // not yet shown: { ns, text }
  let received = 0;
  let partial = '';
  b.uart0.onByte((e) => {
    partial += String.fromCharCode(e.byte);
    if (partial.endsWith('\r\n')) {
      lines.push({ ns: e.endNs, text: partial.slice(0, -2) });
      received++;
      partial = '';
    }
  });
  // LED: count flashes, and remember whether it was lit since the last frame
  let flashes = 0;
  let ledSeen = false;
  b.onPinChange(25, (level) => {
    if (level) {
      flashes++;
      ledSeen = true;
    }
  });

  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main() not reached');
  b.write8('lcd_breite', o.width);
  for (const name of Object.keys(o.set)) if (!b.hasSym(name)) fail(`--set: the image has no variable '${name}'`);
  b.writeVars(o.set);
  // clocks are final once init_timer is entered (after the crystal and turbo straps)
  if (!b.runUntilPc('init_timer', { maxCycles: 5e7 })) throw new Error('init_timer() not reached');
  const clk = b.clkSys;
  const sig = new SignalSource(b, pio);
  const jitter = (o.jitter * clk) / 1e9; // cycles
  if (o.freq > 0) sig.square({ freq: o.freq, clk, duty: o.duty, from: b.cycles + 100, jitter });

  const s = (ns) => (ns / 1e9).toFixed(3).padStart(8);
  const strapText = ['14', '15', '18'].map((p) => `${p} ${o.straps[p] || 'open'}`).join(', ');
  let title =
    `F1 ${o.freq > 0 ? fmtHz(o.freq) : 'no signal'}` +
    (o.freq > 0 && o.duty !== 0.5 ? `, duty ${+(o.duty * 100).toFixed(3)} %` : '') +
    (o.freq > 0 && o.jitter ? `, jitter +-${o.jitter} ns` : '') +
    `, ${o.width}x${rows} display, straps ${strapText}, poti ${o.poti === null ? 'not fitted' : o.poti}, ` +
    `clk_sys ${clk / 1e6} MHz${o.exact ? ', exact' : ''}`;

  const t0Wall = process.hrtime.bigint();
  const wallS = () => Number(process.hrtime.bigint() - t0Wall) / 1e9;
  let lastSpeed = { wall: 0, ns: b.timeNs, cycles: b.cycles, text: '' };
  function speed() {
    const w = wallS();
    if (w - lastSpeed.wall >= 0.5) {
      const rate = (b.timeNs - lastSpeed.ns) / 1e9 / (w - lastSpeed.wall);
      const mcs = (b.cycles - lastSpeed.cycles) / 1e6 / (w - lastSpeed.wall);
      lastSpeed = { wall: w, ns: b.timeNs, cycles: b.cycles, text: `${rate.toFixed(3)}x real time, ${mcs.toFixed(1)} M cycles/s` };
    }
    return lastSpeed.text;
  }

  // ---- terminal: panel redrawn below the scrolling serial lines ----
  let panelHeight = 0;
  function frame() {
    const ledOn = b.level(25) === 1 || ledSeen;
    ledSeen = false;
    const screen = box(lcd.lines());
    const p = [];
    p.push(`\x1b[1m${title}\x1b[0m`);
    screen.forEach((l, i) => p.push('  ' + l + (i === 1 ? `   LED ${ledOn ? '\x1b[1;32m●\x1b[0m' : '○'}` : '')));
    p.push(`  device ${s(b.timeNs).trim()} s   ${speed()}   serial lines ${received}   Ctrl-C stops`);
    let text = panelHeight ? `\x1b[${panelHeight}F\x1b[J` : '';
    for (const l of lines.splice(0)) text += `[${s(l.ns)} s] ${l.text}\n`;
    text += p.join('\n') + '\n';
    panelHeight = p.length;
    out.write(text);
  }

  // ---- plain: every serial line, every settled display change ----
  let shown = null;
  let lastProgress = 0;
  function plainFrame(final) {
    let text = '';
    for (const l of lines.splice(0)) text += `${s(l.ns)} s  serial  ${l.text}\n`;
    // a display change is printed once the bus has been quiet for 1 ms
    const last = lcd.log.length ? lcd.log[lcd.log.length - 1].at : 0;
    const cur = lcd.lines();
    const key = cur.join('\n');
    if (key !== shown && (final || b.timeNs - last > 1e6)) {
      shown = key;
      text += `${s(b.timeNs)} s  display ${cur.map((l) => `|${l}|`).join(' ')}\n`;
    }
    if (text) out.write(text);
    if (!final && wallS() - lastProgress >= 2) {
      lastProgress = wallS();
      process.stderr.write(`bench: device ${s(b.timeNs).trim()} s, ${speed()}\n`);
    }
  }

  // Idle-pass skipping gains nothing in the start phase (every pass reads the
  // timer, so no pass is idle) and its failed probes slow the core down about
  // threefold; it is switched on once the start phase is over.
  const skipper = b.leerlauf;
  let startPhase = skipper !== null;
  if (startPhase) b.leerlauf = null;
  let sperreSeen = false;
  function watchStartPhase() {
    const sperre = b.read8('ausgabe_sperre');
    if (sperre) sperreSeen = true;
    else if (sperreSeen) {
      b.leerlauf = skipper;
      startPhase = false;
    }
  }

  let stop = false;
  process.on('SIGINT', () => (stop = true));
  process.on('SIGTERM', () => (stop = true));
  out.on('error', () => process.exit(0)); // reader went away
  const endNs = o.time * 1e9; // device time since boot
  if (plain) out.write(`bench: ${title}\n`);
  else {
    out.write('\x1b[?25l');
    process.on('exit', () => out.write('\x1b[?25h')); // also when something throws
  }

  function finish() {
    if (plain) plainFrame(true);
    else {
      frame();
      out.write('\x1b[?25h');
    }
    const summary = [
      `device time ${(b.timeNs / 1e9).toFixed(3)} s, ${received} serial lines, ${flashes} LED flashes, ` +
        `${wallS().toFixed(1)} s wall`,
    ];
    if (plain) summary.unshift('final display:', ...box(lcd.lines()).map((l) => '  ' + l));
    out.write(summary.join('\n') + '\n');
    if (bridge) bridge.close();
  }

  // With a serial port the device runs at most at real time, like the board:
  // `pace` anchors device time to wall time (re-anchored when the emulation
  // falls behind, so it never races to catch up).
  let bridge = null;
  let pace = null;
  function aheadMs() {
    if (!pace) return 0;
    const ahead = (b.timeNs - pace.ns) / 1e6 - (wallS() - pace.wall) * 1e3;
    if (ahead < -200) pace = { ns: b.timeNs, wall: wallS() };
    return Math.max(0, ahead);
  }

  function slice() {
    const until = wallS() + 0.1;
    let wait = 0;
    while (!stop && b.timeNs < endNs - 1e-3 && wallS() < until) {
      if ((wait = aheadMs()) > 0) break;
      b.runNs(Math.min(5e6, endNs - b.timeNs));
      if (plain) plainFrame(false);
      if (startPhase) watchStartPhase();
      // the models' records are not needed here; keep memory flat on long runs
      if (sig.falls.length > 1e5) sig.falls.length = 0;
      if (b.uart0.sent.length > 1e4) b.uart0.sent.length = 0;
      if (lcd.log.length > 1e4) lcd.log.splice(0, lcd.log.length - 1);
    }
    if (stop || b.timeNs >= endNs - 1e-3) return finish();
    if (!plain) frame();
    if (wait > 0) setTimeout(slice, Math.ceil(wait));
    else setImmediate(slice);
  }
  if (o.pty === null) return slice();
  bridge = new PtyBridge(b, { link: o.pty || null });
  bridge.start().then(
    (p) => {
      const name = `${p}${o.pty ? ` (link ${o.pty})` : ''}`;
      title += `, serial port ${name}`;
      out.write(`bench: serial port ${name}, 115200 baud 8N1\n`);
      pace = { ns: b.timeNs, wall: wallS() };
      slice();
    },
    (e) => fail(e.message),
  );
}

main();
