#!/usr/bin/env node
'use strict';
// Bench: the real firmware image on the emulated board, shown as a user sees
// it: the display as its screen, the serial lines as they arrive, the LED.
// A square wave feeds F1 (GPIO2), optionally with faults (steps, sweeps,
// gaps, bursts, jitter). Runs until Ctrl-C or for --time seconds of device
// time. On a terminal the screen is redrawn in place (at most ~10 times per
// wall second), every line cut to the terminal's width; otherwise (or with
// --plain) every display change and every serial line is printed as a plain
// timestamped line.
const path = require('path');
const fs = require('fs');
const { Board } = require('./lib/board');
const { PioModel } = require('./lib/pio');
const { SignalSource } = require('./lib/signal');
const { Lcd } = require('./lib/lcd');
const { signalPlan } = require('./lib/stoerung');
const { PtyBridge } = require('./lib/pty');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../build/target/frequenzzaehler.elf');

const HELP = `usage: scripts/bench.sh [-DEINST_X=V ...] [options]    (or: node emu/bench.js [options])

  --freq HZ        signal on F1 (GPIO2) in Hz (default 1000; 0: no signal);
                   forms: 1000, 12.5k, 1M, 2.5e3
  --duty D         high fraction of the period, 0 < D < 1 (default 0.5)
  --width 16|20    display: 16 = 16x2 panel, 20 = 20x4 panel (default: the width the
                   image was built for; another one is set in lcd_breite at main())
  --strap PIN=LVL  strap 14, 15 or 18 'open' (default) or 'low'; repeatable
                   (14 low: 10 MHz crystal, 15 low: 300 MHz, 18 low: inverted UART levels)
  --poti V         trim potentiometer wiper 0..4095 (default: none fitted)
  --time S         stop at S seconds of device time after power-on (default: until Ctrl-C)
  --plain          plain timestamped lines, no redrawing (default when stdout is no terminal)
  --panel          the redrawn panel even when stdout is no terminal (width: COLUMNS, else 80)
  --exact          step every main-loop pass and every PIO instruction (default: idle
                   passes skipped, which lets an interrupt be taken up to one main-loop
                   pass late, and a steady input captured by the fast path)
  --pty[=PATH]     UART0 as a serial port of this machine (a pseudo-terminal, its name is
                   printed; PATH: also a link of that name), both directions; the device
                   then runs at most at real time
  --set VAR=VALUE  write a firmware variable at main() entry (repeatable), e.g.
                   --set F1_messzeit=33 for gates of 33 ticks
  --help           this text

signal faults (times S in seconds of device time after power-on; repeatable
except --jitter and --burst):
  --step HZ@S      from S on the input is HZ (0: no signal), e.g. --step 2k@3
  --sweep HZ@S1-S2 from S1 to S2 the frequency moves linearly to HZ, e.g. --sweep 10k@3-8
  --gap L@S        no edges for L seconds from S on (input held high), e.g. --gap 12@3:
                   longer than 11 s, the counter restarts and shows "Signal?"
  --burst ON/OFF   the signal plays ON seconds, then pauses OFF seconds, repeated
  --jitter NS      move each edge of F1 by a uniform random time of up to +-NS nanoseconds
`;

function fail(msg) {
  process.stderr.write(`bench: ${msg}\n(--help for the options)\n`);
  process.exit(2);
}

const FORMS = 'forms: 1000, 12.5k, 1M, 2.5e3';
// a number with an optional k/M suffix; negative numbers are refused by name
function number(text, what, { zero = false } = {}) {
  const m = /^(-?)([0-9]*\.?[0-9]+(?:e[+-]?[0-9]+)?)([kKM]?)$/.exec(String(text));
  if (!m) fail(`${what}: '${text}' is not a number (${FORMS})`);
  const v = Number(m[2]) * { '': 1, k: 1e3, K: 1e3, M: 1e6 }[m[3]];
  if (m[1] === '-' && v !== 0) fail(`${what}: '${text}' must be positive`);
  if (v === 0 && !zero) fail(`${what}: must be positive, not 0`);
  return v;
}

// "HZ@S" or "HZ@S1-S2"
function at(text, what, form, { range = false, zero = true } = {}) {
  const m = range ? /^([^@]+)@([^-]+)-(.+)$/.exec(text) : /^([^@]+)@(.+)$/.exec(text);
  if (!m) fail(`${what} takes ${form}, not '${text}'`);
  const v = number(m[1], what, { zero });
  const t0 = number(m[2], `${what} time`, { zero: true });
  if (!range) return { v, t: t0 };
  const t1 = number(m[3], `${what} end`, { zero: true });
  if (!(t1 > t0)) fail(`${what}: the end ${t1} s must come after the start ${t0} s`);
  return { v, t: t0, t1 };
}

function parseArgs(argv) {
  const o = {
    freq: 1000, duty: 0.5, width: null, straps: {}, poti: null, time: Infinity, plain: false, panel: false,
    exact: false, steps: [], sweeps: [], gaps: [], burst: null, jitter: 0, pty: null, set: {},
  };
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
        o.freq = number(val(), '--freq', { zero: true });
        break;
      case '--duty':
        o.duty = Number(val());
        if (!(o.duty > 0 && o.duty < 1)) fail('--duty must lie between 0 and 1, e.g. --duty 0.25');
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
      case '--panel':
        o.panel = true;
        break;
      case '--exact':
        o.exact = true;
        break;
      case '--pty':
        o.pty = v === undefined ? '' : v;
        break;
      case '--set': {
        const s = /^([A-Za-z_][A-Za-z0-9_]*)=(-?[0-9.]+(?:e[+-]?[0-9]+)?)$/.exec(val());
        if (!s) fail('--set takes NAME=NUMBER, e.g. --set F1_messzeit=33');
        o.set[s[1]] = Number(s[2]);
        break;
      }
      case '--step': {
        const s = at(val(), '--step', 'HZ@S, e.g. 2k@3');
        o.steps.push({ freq: s.v, s: s.t });
        break;
      }
      case '--sweep': {
        const s = at(val(), '--sweep', 'HZ@S1-S2, e.g. 10k@3-8', { range: true, zero: false });
        o.sweeps.push({ freq: s.v, s: s.t, s1: s.t1 });
        break;
      }
      case '--gap': {
        const s = at(val(), '--gap', 'LENGTH@S in seconds, e.g. 12@3', { zero: false });
        o.gaps.push({ length: s.v, s: s.t });
        break;
      }
      case '--burst': {
        const m = /^([^/]+)\/(.+)$/.exec(val());
        if (!m) fail('--burst takes ON/OFF in seconds, e.g. --burst 0.2/0.3');
        o.burst = { on: number(m[1], '--burst on-time'), off: number(m[2], '--burst off-time') };
        break;
      }
      case '--jitter':
        o.jitter = number(val(), '--jitter', { zero: true });
        break;
      case '--help':
      case '-h':
        process.stdout.write(HELP);
        process.exit(0);
        break;
      default:
        fail(`unknown option '${argv[i]}'`);
    }
  }
  if (o.plain && o.panel) fail('--plain and --panel exclude each other');
  if (!process.stdout.isTTY && !o.panel) o.plain = true;
  return o;
}

function fmtHz(f) {
  if (f >= 1e6) return `${+(f / 1e6).toPrecision(7)} MHz`;
  if (f >= 1e3) return `${+(f / 1e3).toPrecision(7)} kHz`;
  return `${+f.toPrecision(7)} Hz`;
}
const fmtS = (s) => `${+s.toPrecision(6)} s`;

function box(lines) {
  const w = lines[0].length;
  return ['+' + '-'.repeat(w) + '+', ...lines.map((l) => '|' + l + '|'), '+' + '-'.repeat(w) + '+'];
}

// ---- what the counter can measure -----------------------------------------
// The capture samples every 4 system-clock cycles: each high and each low
// phase must last at least that long. The signal source puts edges on whole
// cycles, so a phase under one cycle cannot be played at all.
function signalChecks(o, clk) {
  const notes = [];
  const freqs = [o.freq, ...o.steps.map((s) => s.freq), ...o.sweeps.map((s) => s.freq)].filter((f) => f > 0);
  if (!freqs.length) return notes;
  const fMax = Math.max(...freqs);
  const phase = (Math.min(o.duty, 1 - o.duty) * clk) / fMax; // shortest phase in cycles
  const mhz = clk / 1e6;
  const limit = clk / 8; // symmetric input, 4 cycles per phase
  const duty = o.duty !== 0.5 ? ` at duty ${o.duty}` : '';
  if (phase < 1) {
    fail(
      `F1 ${fmtHz(fMax)}${duty}: its shortest phase is ${phase.toFixed(2)} cycles at clk_sys ${mhz} MHz; ` +
        `the emulated source places edges on whole cycles and cannot play it ` +
        `(the counter itself measures up to ${fmtHz(limit)} with duty 0.5)`,
    );
  }
  if (phase < 4) {
    notes.push(
      `warning: F1 ${fmtHz(fMax)}${duty} has phases of ${phase.toFixed(2)} cycles at clk_sys ${mhz} MHz, ` +
        `shorter than the 4 cycles (${(4e9 / clk).toFixed(1)} ns) ` +
        `the capture needs (up to ${fmtHz(limit)} with duty 0.5${clk < 300e6 ? '; 300 MHz with --strap 15=low doubles it' : ''}). ` +
        `The counter misses edges and shows less than the input, often about half of it.`,
    );
  }
  if (fMax > 1e6) notes.push(`note: every edge is emulated; at ${fmtHz(fMax)} the bench runs far slower than real time`);
  return notes;
}

function main() {
  const o = parseArgs(process.argv.slice(2));
  if (!fs.existsSync(FW_ELF)) fail(`no firmware image at ${FW_ELF} (scripts/build.sh builds it)`);
  const b = new Board({ elf: FW_ELF, straps: o.straps, poti: o.poti, skipIdle: !o.exact });
  // a steady input is a square wave the fast capture path computes from its
  // formula; faults and jitter are played edge by edge, where the lock-step
  // model is faster (100 kHz with a gap: 0.074x against 0.010x)
  const steady = !o.steps.length && !o.sweeps.length && !o.gaps.length && !o.burst && !o.jitter;
  const pio = new PioModel(b, { lazy: true, fast: !o.exact && steady });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main() not reached');
  // the width the image was built for, unless another one is asked for
  const built = b.read8('lcd_breite');
  const width = o.width ?? built;
  if (width !== built) b.write8('lcd_breite', width);
  for (const name of Object.keys(o.set)) if (!b.hasSym(name)) fail(`--set: the image has no variable '${name}'`);
  b.writeVars(o.set);
  const rows = width >= 20 ? 4 : 2;
  const lcd = new Lcd(b, { cols: width, rows });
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

  // clocks are final once init_timer is entered (after the crystal and turbo straps)
  if (!b.runUntilPc('init_timer', { maxCycles: 5e7 })) throw new Error('init_timer() not reached');
  const clk = b.clkSys;
  const notes = signalChecks(o, clk);
  if (o.straps['18'] === 'low') {
    notes.push(
      'note: strap 18 low: the UART lines are inverted (idle low, start bit high); the bench reads ' +
        'them inverted, a standard USB-UART adapter needs inverted levels',
    );
  }

  // the signal: device seconds after power-on to cycles (clk_sys is final from here on)
  const c0 = b.cycles;
  const t0 = b.timeNs;
  const cyc = (s) => Math.max(c0 + 100, Math.round(c0 + ((s * 1e9 - t0) * clk) / 1e9));
  const sig = new SignalSource(b, pio);
  const plan = signalPlan({
    freq: o.freq,
    duty: o.duty,
    clk,
    from: c0 + 100,
    steps: o.steps.map((s) => ({ at: cyc(s.s), freq: s.freq })),
    sweeps: o.sweeps.map((s) => ({ from: cyc(s.s), until: cyc(s.s1), freq: s.freq })),
    gaps: o.gaps.map((g) => ({ at: cyc(g.s), length: Math.round(g.length * clk) })),
    burst: o.burst && { on: Math.round(o.burst.on * clk), off: Math.round(o.burst.off * clk) },
    jitter: (o.jitter * clk) / 1e9, // cycles
  });
  // the square wave gives the same edges as the plan would
  if (steady && o.freq > 0) sig.square({ freq: o.freq, clk, duty: o.duty, from: c0 + 100 });
  else sig.play(plan);
  // changes of the input, shown as they happen
  const events = [
    ...o.steps.map((s) => ({ ns: s.s * 1e9, text: s.freq > 0 ? `F1 now ${fmtHz(s.freq)}` : 'F1 now no signal' })),
    ...o.sweeps.flatMap((s) => [
      { ns: s.s * 1e9, text: `F1 sweeps to ${fmtHz(s.freq)} by ${fmtS(s.s1)}` },
      { ns: s.s1 * 1e9, text: `F1 sweep ends at ${fmtHz(s.freq)}` },
    ]),
    ...o.gaps.flatMap((g) => [
      { ns: g.s * 1e9, text: `F1 gap of ${fmtS(g.length)} begins` },
      { ns: (g.s + g.length) * 1e9, text: 'F1 gap ends' },
    ]),
  ].sort((x, y) => x.ns - y.ns);
  function dueEvents() {
    const due = [];
    while (events.length && events[0].ns <= b.timeNs) due.push(events.shift());
    return due;
  }

  const s = (ns) => (ns / 1e9).toFixed(3).padStart(8);
  const strapText = ['14', '15', '18'].map((p) => `${p} ${o.straps[p] || 'open'}`).join(', ');
  const faults = [
    ...o.steps.map((x) => `step to ${x.freq > 0 ? fmtHz(x.freq) : 'no signal'} at ${fmtS(x.s)}`),
    ...o.sweeps.map((x) => `sweep to ${fmtHz(x.freq)} from ${fmtS(x.s)} to ${fmtS(x.s1)}`),
    ...o.gaps.map((x) => `gap of ${fmtS(x.length)} at ${fmtS(x.s)}`),
    ...(o.burst ? [`bursts ${fmtS(o.burst.on)} on, ${fmtS(o.burst.off)} off`] : []),
    ...(o.freq > 0 && o.jitter ? [`jitter +-${o.jitter} ns`] : []),
  ];
  const titleParts = [
    `F1 ${o.freq > 0 ? fmtHz(o.freq) : 'no signal'}` + (o.freq > 0 && o.duty !== 0.5 ? `, duty ${+(o.duty * 100).toFixed(3)} %` : ''),
    ...faults,
    `${width}x${rows} display`,
    `straps ${strapText}`,
    `poti ${o.poti === null ? 'not fitted' : o.poti}`,
    `clk_sys ${clk / 1e6} MHz${o.exact ? ', exact' : ''}`,
  ];

  const t0Wall = process.hrtime.bigint();
  const wallS = () => Number(process.hrtime.bigint() - t0Wall) / 1e9;
  const startNs = b.timeNs;
  const startCycles = b.cycles;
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
  // average speed of the start phase and of the time after it
  const phases = { start: null, after: null };
  function phaseMark(name) {
    phases[name] = { wall: wallS(), ns: b.timeNs, cycles: b.cycles };
  }
  function rateText(a, z) {
    const w = z.wall - a.wall;
    if (!(w > 0)) return '';
    return `${((z.ns - a.ns) / 1e9 / w).toFixed(3)}x real time, ${((z.cycles - a.cycles) / 1e6 / w).toFixed(1)} M cycles/s`;
  }

  // ---- terminal: panel redrawn below the scrolling serial lines ----
  const ESC = /^\x1b\[[0-9;?]*[A-Za-z]$/;
  const columns = () => out.columns || Number(process.env.COLUMNS) || 80;
  // cut to the width (the last column stays free, so that no terminal wraps)
  function fit(text, cols) {
    let visible = 0;
    let res = '';
    for (const part of text.split(/(\x1b\[[0-9;?]*[A-Za-z])/)) {
      if (ESC.test(part)) {
        res += part;
        continue;
      }
      const room = cols - 1 - visible;
      res += part.slice(0, Math.max(0, room));
      visible += Math.min(part.length, Math.max(0, room));
    }
    return res;
  }
  // the parts joined with ", ", as many lines as the width needs
  function wrap(parts, cols, indent = '') {
    const res = [];
    let cur = '';
    for (const p of parts) {
      const next = cur ? `${cur}, ${p}` : p;
      if (cur && next.length + 1 > cols - 1) {
        res.push(cur + ',');
        cur = indent + p;
      } else cur = next;
    }
    if (cur) res.push(cur);
    return res.map((l) => fit(l, cols));
  }
  let panelHeight = 0;
  let resized = false;
  if (!plain && out.on) out.on('resize', () => (resized = true));
  function frame() {
    const cols = columns();
    const ledOn = b.level(25) === 1 || ledSeen;
    ledSeen = false;
    const screen = box(lcd.lines());
    const p = [];
    for (const l of wrap(titleParts, cols, '  ')) p.push(`\x1b[1m${l}\x1b[0m`);
    screen.forEach((l, i) => p.push(fit('  ' + l + (i === 1 ? `   LED ${ledOn ? '\x1b[1;32m●\x1b[0m' : '○'}` : ''), cols)));
    // the status line: the first form that fits the width
    const dev = `device ${s(b.timeNs).trim()} s`;
    const sp = speed();
    const spShort = sp.replace(/, [0-9.]+ M cycles\/s$/, '');
    const serialText = `serial lines ${received}`;
    const forms = [[dev, sp, serialText, 'Ctrl-C stops'], [dev, spShort, serialText, 'Ctrl-C stops'], [dev, spShort, serialText], [dev, spShort]];
    const st = forms.map((f) => '  ' + f.filter(Boolean).join('   ')).find((t) => t.length <= cols - 1);
    p.push(fit(st ?? `  ${dev}`, cols));
    let text = '';
    if (resized) {
      // the terminal has re-flowed what was there: start again at the top
      text += '\x1b[H\x1b[2J';
      resized = false;
    } else if (panelHeight) text += `\x1b[${panelHeight}F\x1b[J`;
    for (const l of lines.splice(0)) text += fit(`[${s(l.ns)} s] ${l.text}`, cols) + '\n';
    for (const e of dueEvents()) text += fit(`[${s(e.ns)} s] -- ${e.text}`, cols) + '\n';
    text += p.join('\n') + '\n';
    panelHeight = p.length;
    out.write(text);
  }

  // ---- plain: every serial line, every settled display change ----
  let shown = null;
  let lastProgress = 0;
  function plainFrame(final) {
    let text = '';
    const items = [
      ...lines.splice(0).map((l) => ({ ns: l.ns, text: `${s(l.ns)} s  serial  ${l.text}` })),
      ...dueEvents().map((e) => ({ ns: e.ns, text: `${s(e.ns)} s  signal  ${e.text}` })),
    ].sort((x, y) => x.ns - y.ns);
    for (const it of items) text += it.text + '\n';
    // a display change is printed once the bus has been quiet for 1 ms; the
    // blank screen before the first write is not a change
    const last = lcd.log.length ? lcd.log[lcd.log.length - 1].at : 0;
    const cur = lcd.lines();
    const key = cur.join('\n');
    const blank = shown === null && !cur.some((l) => l.trim());
    if (key !== shown && !blank && (final || b.timeNs - last > 1e6)) {
      shown = key;
      text += `${s(b.timeNs)} s  display ${cur.map((l) => `|${l}|`).join(' ')}\n`;
    }
    if (text) out.write(text);
    if (!final && wallS() - lastProgress >= 2) {
      lastProgress = wallS();
      process.stderr.write(`bench: device ${s(b.timeNs).trim()} s, ${speed()}\n`);
    }
  }

  // The start phase is watched for the speed summary (idle passes are skipped
  // in it too: its loop only polls the timer).
  let startPhase = true;
  let sperreSeen = false;
  phaseMark('start');
  function watchStartPhase() {
    const sperre = b.read8('ausgabe_sperre');
    if (sperre) sperreSeen = true;
    else if (sperreSeen) {
      startPhase = false;
      phaseMark('after');
    }
  }

  let signal = null;
  process.on('SIGINT', () => (signal = signal || 'SIGINT'));
  process.on('SIGTERM', () => (signal = signal || 'SIGTERM'));
  out.on('error', () => process.exit(0)); // reader went away
  const endNs = o.time * 1e9; // device time since boot
  if (plain) out.write(`bench: ${titleParts.join(', ')}\n`);
  for (const n of notes) process.stderr.write(`bench: ${n}\n`);
  if (!plain) {
    out.write('\x1b[?25l');
    process.on('exit', () => out.write('\x1b[?25h')); // also when something throws
  }

  function finish() {
    if (plain) plainFrame(true);
    else {
      frame();
      out.write('\x1b[?25h');
    }
    const end = { wall: wallS(), ns: b.timeNs, cycles: b.cycles };
    const average = rateText({ wall: 0, ns: startNs, cycles: startCycles }, end);
    const split = phases.after
      ? `; start phase ${rateText(phases.start, phases.after)}, after it ${rateText(phases.after, end)}`
      : '';
    const summary = [
      `device time ${(b.timeNs / 1e9).toFixed(3)} s, ${received} serial lines, ${flashes} LED flashes, ` +
        `${wallS().toFixed(1)} s wall`,
      `speed: ${average}${split}`,
    ];
    if (plain) summary.unshift('final display:', ...box(lcd.lines()).map((l) => '  ' + l));
    else summary.forEach((l, i) => (summary[i] = wrap(l.split(', '), columns()).join('\n')));
    out.write(summary.join('\n') + '\n');
    if (bridge) bridge.close();
    // Ctrl-C: the usual exit status of a program ended by SIGINT
    if (signal) process.exitCode = signal === 'SIGINT' ? 130 : 143;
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
    while (!signal && b.timeNs < endNs - 1e-3 && wallS() < until) {
      if ((wait = aheadMs()) > 0) break;
      b.runNs(Math.min(5e6, endNs - b.timeNs));
      if (plain) plainFrame(false);
      if (startPhase) watchStartPhase();
      // the models' records are not needed here; keep memory flat on long runs
      if (b.uart0.sent.length > 1e4) b.uart0.sent.length = 0;
      if (lcd.log.length > 1e4) lcd.log.splice(0, lcd.log.length - 1);
    }
    if (signal || b.timeNs >= endNs - 1e-3) return finish();
    if (!plain) frame();
    if (wait > 0) setTimeout(slice, Math.ceil(wait));
    else setImmediate(slice);
  }
  if (o.pty === null) return slice();
  bridge = new PtyBridge(b, { link: o.pty || null });
  bridge.start().then(
    (p) => {
      const name = `${p}${o.pty ? ` (link ${o.pty})` : ''}`;
      titleParts.push(`serial port ${name}`);
      out.write(`bench: serial port ${name}, 115200 baud 8N1\n`);
      pace = { ns: b.timeNs, wall: wallS() };
      slice();
    },
    (e) => fail(e.message),
  );
}

main();
