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
const { HELP, OptionFehler, parseArgs, trifft, flashLesen, flashSchreiben } = require('./lib/bankoptionen');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../build/target/frequenzzaehler.elf');

function fail(msg) {
  process.stderr.write(`bench: ${msg}\n(--help for the options)\n`);
  process.exit(2);
}

// The options, checked before anything else is loaded (--check-args: only that,
// and the flash file, for scripts/bench.sh before it builds).
let o;
try {
  o = parseArgs(process.argv.slice(2), { isTTY: !!process.stdout.isTTY });
} catch (e) {
  if (e instanceof OptionFehler) fail(e.message);
  throw e;
}
if (o.help) {
  process.stdout.write(HELP);
  process.exit(0);
}
const { BEREICH, SEKTOR } = require('./lib/speicher'); // the settings sectors of the flash
let flashDaten = null;
try {
  if (o.flash !== null) flashDaten = flashLesen(o.flash, BEREICH, 2 * SEKTOR);
} catch (e) {
  if (e instanceof OptionFehler) fail(e.message);
  throw e;
}
if (o.checkOnly) process.exit(0);

const { Board } = require('./lib/board');
const { parseElf, flashImage } = require('./lib/elf');
const { PioModel } = require('./lib/pio');
const { SignalSource } = require('./lib/signal');
const { PpsQuelle } = require('./lib/pps');
const { Lcd } = require('./lib/lcd');
const { signalPlan } = require('./lib/stoerung');
const { PtyBridge } = require('./lib/pty');
const { UsbPtyBridge } = require('./lib/usb_pty');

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
  if (o.freq2 > 0) notes.push(...phaseChecks('F2', [o.freq2], o.duty2, clk));
  const freqs = [o.freq, ...o.steps.map((s) => s.freq), ...o.sweeps.map((s) => s.freq)].filter((f) => f > 0);
  return [...phaseChecks('F1', freqs, o.duty, clk), ...notes];
}

function phaseChecks(input, freqs, dutyOpt, clk) {
  const notes = [];
  if (!freqs.length) return notes;
  const fMax = Math.max(...freqs);
  const phase = (Math.min(dutyOpt, 1 - dutyOpt) * clk) / fMax; // shortest phase in cycles
  const mhz = clk / 1e6;
  const limit = clk / 8; // symmetric input, 4 cycles per phase
  const duty = dutyOpt !== 0.5 ? ` at duty ${dutyOpt}` : '';
  if (phase < 1) {
    fail(
      `${input} ${fmtHz(fMax)}${duty}: its shortest phase is ${phase.toFixed(2)} cycles at clk_sys ${mhz} MHz; ` +
        `the emulated source places edges on whole cycles and cannot play it ` +
        `(the counter itself measures up to ${fmtHz(limit)} with duty 0.5)`,
    );
  }
  if (phase < 4) {
    notes.push(
      `warning: ${input} ${fmtHz(fMax)}${duty} has phases of ${phase.toFixed(2)} cycles at clk_sys ${mhz} MHz, ` +
        `shorter than the 4 cycles (${(4e9 / clk).toFixed(1)} ns) ` +
        `the capture needs (up to ${fmtHz(limit)} with duty 0.5${clk < 300e6 ? '; 300 MHz with --strap 15=low doubles it' : ''}). ` +
        `The counter misses edges and shows less than the input, often about half of it.`,
    );
  }
  if (fMax > 1e6) notes.push(`note: every edge is emulated; at ${fmtHz(fMax)} the bench runs far slower than real time`);
  return notes;
}

// The flash content at power-on: the image, with the settings sectors of the
// flash file when there is one (a new file: the image alone, blank settings).
function flashInhalt() {
  const elfBuf = fs.readFileSync(FW_ELF);
  const image = flashImage(parseElf(elfBuf), elfBuf);
  if (!flashDaten) return image;
  if (image.length > BEREICH) fail(`--flash: the image (${image.length} bytes) reaches into the settings sectors at 0x${BEREICH.toString(16)}`);
  const inhalt = Buffer.alloc(BEREICH + flashDaten.length, 0xff);
  image.copy(inhalt);
  flashDaten.copy(inhalt, BEREICH);
  return inhalt;
}

function main() {
  if (!fs.existsSync(FW_ELF)) fail(`no firmware image at ${FW_ELF} (scripts/build.sh builds it)`);
  const b = new Board({ elf: FW_ELF, image: flashInhalt(), straps: o.straps, poti: o.poti, xtalPpm: o.xtalPpm, skipIdle: !o.exact });
  // the input, steady or with faults, is a plan of formula segments: the fast
  // capture path computes every edge it needs without generating the ones before
  const steady = !o.steps.length && !o.sweeps.length && !o.gaps.length && !o.burst && !o.jitter;
  const pio = new PioModel(b, { lazy: true, fast: !o.exact });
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
  sig.vergessen = true; // edges generated one by one (a jitter wider than a phase) are dropped once passed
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
    seed: o.seed,
  });
  // the square wave gives the same edges as the plan would
  if (steady && o.freq > 0) sig.square({ freq: o.freq, clk, duty: o.duty, from: c0 + 100 });
  else sig.play(plan);
  // F2 (GPIO4): a square wave whose first fall comes --delay2 after F1's;
  // without --freq2 nothing is connected there
  if (o.freq2 !== null) {
    const sig2 = new SignalSource(b, pio, 4);
    if (o.freq2 > 0) sig2.square({ freq: o.freq2, clk, duty: o.duty2, from: c0 + 100 + o.delay2 * clk });
  }
  // the 1PPS, in true time (device seconds), from 1 s on
  const zyklus = (t) => c0 + ((t * 1e9 - t0) * clk) / 1e9;
  const pps = o.pps
    ? new PpsQuelle(b, pio, {
        zyklus,
        ab: Math.max(1, Math.ceil(t0 / 1e9)),
        jitterNs: o.pps.jitterNs,
        seed: o.seed,
        fehlt: o.ppsMiss.length ? (k) => trifft(o.ppsMiss, k, o.seed, 1) : null,
        extra: o.ppsExtra.length ? (k) => (trifft(o.ppsExtra, k, o.seed, 2) ? 0.5 : null) : null,
      })
    : null;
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
  // command lines to send at their device time; sent ones wait here to be shown
  const zuSenden = o.send.map((x) => ({ ns: x.s * 1e9, cmd: x.cmd }));
  const gesendet = [];
  function senden() {
    while (zuSenden.length && zuSenden[0].ns <= b.timeNs + 1e-3) {
      const x = zuSenden.shift();
      b.uart0.send(`${x.cmd}\n`);
      gesendet.push({ ns: b.timeNs, text: x.cmd });
    }
  }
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
  const zeitbasis = [
    ...(o.xtalPpm ? [`crystal ${o.xtalPpm > 0 ? '+' : ''}${o.xtalPpm} ppm`] : []),
    ...(pps ? [`1PPS on GPIO3${o.pps.jitterNs ? ` (jitter ${o.pps.jitterNs} ns rms)` : ''}`] : []),
    ...o.ppsMiss.map((f) => `1PPS missing ${f.anteil !== undefined ? `in ${+(f.anteil * 100).toPrecision(6)} % of the seconds` : f.von === f.bis ? `at ${f.von} s` : `from ${f.von} s to ${f.bis} s`}`),
    ...o.ppsExtra.map((f) => `1PPS extra pulses ${f.anteil !== undefined ? `in ${+(f.anteil * 100).toPrecision(6)} % of the seconds` : f.von === f.bis ? `at ${f.von}.5 s` : `from ${f.von}.5 s to ${f.bis}.5 s`}`),
    ...((o.jitter && o.freq > 0) || (pps && (o.pps.jitterNs || o.ppsMiss.some((f) => f.anteil) || o.ppsExtra.some((f) => f.anteil))) ? [`seed ${o.seed}`] : []),
    ...(o.flash !== null ? [`flash ${o.flash}${flashDaten ? '' : ' (new)'}`] : []),
  ];
  const titleParts = [
    `F1 ${o.freq > 0 ? fmtHz(o.freq) : 'no signal'}` + (o.freq > 0 && o.duty !== 0.5 ? `, duty ${+(o.duty * 100).toFixed(3)} %` : ''),
    ...(o.freq2 === null
      ? []
      : [
          `F2 ${o.freq2 > 0 ? fmtHz(o.freq2) : 'no signal'}` +
            (o.freq2 > 0 && o.duty2 !== 0.5 ? `, duty ${+(o.duty2 * 100).toFixed(3)} %` : '') +
            (o.freq2 > 0 && o.delay2 ? `, ${fmtS(o.delay2)} after F1` : ''),
        ]),
    ...faults,
    ...zeitbasis,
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
    const neu = [
      ...lines.splice(0).map((l) => ({ ns: l.ns, text: `[${s(l.ns)} s] ${l.text}` })),
      ...gesendet.splice(0).map((l) => ({ ns: l.ns, text: `[${s(l.ns)} s] > ${l.text}` })),
    ].sort((x, y) => x.ns - y.ns);
    for (const l of neu) text += fit(l.text, cols) + '\n';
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
      ...gesendet.splice(0).map((l) => ({ ns: l.ns, text: `${s(l.ns)} s  send    ${l.text}` })),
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
    if (o.flash !== null) {
      // the settings sectors as a power cut now leaves them (a write under way half done)
      const inhalt = b.flash.contentAt(b.cycles, { seed: o.seed, from: BEREICH, to: BEREICH + 2 * SEKTOR });
      flashSchreiben(o.flash, BEREICH, inhalt);
      process.stderr.write(`bench: settings sectors of the flash written to ${o.flash}\n`);
    }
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
    if (usbBridge) {
      process.stderr.write(`bench: USB port: ${usbBridge.host.enumeriert ? 'enumerated' : 'not enumerated'}, ${usbBridge.received} bytes typed\n`);
      usbBridge.close();
    }
    // Ctrl-C: the usual exit status of a program ended by SIGINT
    if (signal) process.exitCode = signal === 'SIGINT' ? 130 : 143;
  }

  // With a serial port the device runs at most at real time, like the board:
  // `pace` anchors device time to wall time (re-anchored when the emulation
  // falls behind, so it never races to catch up).
  let bridge = null;
  let usbBridge = null;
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
      senden();
      b.runNs(Math.min(5e6, endNs - b.timeNs, zuSenden.length ? Math.max(1, zuSenden[0].ns - b.timeNs) : Infinity));
      senden();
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
  // the serial ports asked for, then the run (at most real time with either)
  const ports = [];
  if (o.pty !== null) {
    bridge = new PtyBridge(b, { link: o.pty || null });
    ports.push(
      bridge.start().then((p) => {
        const name = `${p}${o.pty ? ` (link ${o.pty})` : ''}`;
        titleParts.push(`serial port ${name}`);
        out.write(`bench: serial port ${name}, 115200 baud 8N1\n`);
      }),
    );
  }
  if (o.usbPty !== null) {
    usbBridge = new UsbPtyBridge(b, { link: o.usbPty || null });
    ports.push(
      usbBridge.start().then((p) => {
        const name = `${p}${o.usbPty ? ` (link ${o.usbPty})` : ''}`;
        titleParts.push(`USB port ${name}`);
        out.write(`bench: USB serial port ${name}\n`);
      }),
    );
  }
  if (!ports.length) return slice();
  Promise.all(ports).then(
    () => {
      pace = { ns: b.timeNs, wall: wallS() };
      slice();
    },
    (e) => fail(e.message),
  );
}

main();
