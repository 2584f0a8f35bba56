'use strict';
// The bench's command line (emu/bench.js): parsed and checked in full before
// anything is built or run, so a bad value costs no build (scripts/bench.sh
// runs `node emu/bench.js --check-args ...` first). Needs no npm package.
// A refused option throws OptionFehler with a message that names the option
// and the accepted form.
//
// Also here: the flash file of --flash (the two settings sectors of the flash
// chip, kept between runs), read and checked before the run, written after it.
const fs = require('fs');
const { crc32mpeg2 } = require('./crc');
const { ziehung } = require('./signal'); // counter-based: the same for the same key, in any order

class OptionFehler extends Error {}

const HELP = `usage: scripts/bench.sh [-DEINST_X=V ...] [options]    (or: node emu/bench.js [options])

  --freq HZ        signal on F1 (GPIO2) in Hz (default 1000; 0: no signal);
                   forms: 1000, 12.5k, 1M, 2.5e3                      e.g. --freq 12.5k
  --duty D         high fraction of the period, 0 < D < 1 (default 0.5)  e.g. --duty 0.25
  --freq2 HZ       a second signal on F2 (GPIO4) in Hz (default: nothing connected; 0: held
                   high, no edges); forms as --freq                    e.g. --freq2 1k
  --duty2 D        high fraction of F2's period, 0 < D < 1 (default 0.5)  e.g. --duty2 0.3
  --delay2 S       F2's first falling edge S seconds after F1's (default 0); forms: 0.001,
                   250n, 10u, 1.5m, 2e-6                              e.g. --delay2 10u
  --width 16|20    display: 16 = 16x2 panel, 20 = 20x4 panel (default: the width the
                   image was built for; another one is set in lcd_breite at main())
                                                                      e.g. --width 20
  --strap PIN=LVL  strap 14, 15 or 18 'open' (default) or 'low'; repeatable
                   (14 low: 10 MHz crystal, 15 low: 300 MHz, 18 low: inverted UART levels)
                                                                      e.g. --strap 15=low
  --poti V         trim potentiometer wiper 0..4095 (default: none fitted)  e.g. --poti 2048
  --time S         stop at S seconds of device time after power-on (default: until Ctrl-C)
                                                                      e.g. --time 10
  --plain          plain timestamped lines, no redrawing (default when stdout is no terminal)
  --panel          the redrawn panel even when stdout is no terminal (width: COLUMNS, else 80)
  --exact          step every main-loop pass and every PIO instruction (default: idle
                   passes skipped and the input captured by the fast path)
  --pty[=PATH]     UART0 as a serial port of this machine (a pseudo-terminal, its name is
                   printed; PATH: also a link of that name), both directions; the device
                   then runs at most at real time                     e.g. --pty=/tmp/zaehler
  --usb-pty[=PATH] the board's USB serial port as a second pseudo-terminal (a host
                   enumerates it as Linux does and holds it open); as --pty otherwise
                                                                      e.g. --usb-pty=/tmp/zaehler-usb
  --set VAR=VALUE  write a firmware variable at main() entry (repeatable)
                                                                      e.g. --set F1_messzeit=33
  --send 'CMD@S'   send the command line CMD at S seconds of device time (repeatable); the
                   bench prints it with its time, the reply follows as a serial line
                                                                      e.g. --send '*IDN?@3'
  --flash FILE     the flash chip's settings sectors kept in FILE: loaded at power-on,
                   written when the bench ends, so settings saved with *SAV 0 or SYST:SAV
                   are there in the next run; a missing FILE starts blank, a damaged or
                   short one is refused                               e.g. --flash zaehler.flash
  --help           this text

time base:
  --xtal-ppm PPM   the crystal is PPM parts per million off its nominal frequency
                   (-1000..1000, default 0); the signals stay in true time, so the
                   results show the error until a 1PPS or a calibration corrects it
                                                                      e.g. --xtal-ppm 20
  --pps[=JITTER]   a 1PPS on GPIO3: a 100 ms pulse at every whole second of true time
                   from 1 s on, optionally with Gaussian jitter of JITTER ns rms
                                                                      e.g. --pps=50
  --pps-miss W     no pulse in second W: S (one second), S1-S2 (every second from S1 to
                   S2) or P% (each second with probability P, drawn from --seed);
                   repeatable                                         e.g. --pps-miss 12-14
  --pps-extra W    an extra pulse 0.5 s after the pulse of second W (S, S1-S2 or P% as
                   for --pps-miss); repeatable                        e.g. --pps-extra 20
  --seed N         seed of the jitter and fault draws, 0..4294967295 (default 1)
                                                                      e.g. --seed 7
  try it: scripts/bench.sh --width 20 --xtal-ppm 20 --pps=50 --time 30
          (lines 3 and 4 show the correction of about 20000 ppb once the 1PPS is locked)

signal faults (times S in seconds of device time after power-on; repeatable
except --jitter and --burst):
  --step HZ@S      from S on the input is HZ (0: no signal)          e.g. --step 2k@3
  --sweep HZ@S1-S2 from S1 to S2 the frequency moves linearly to HZ  e.g. --sweep 10k@3-8
  --gap L@S        no edges for L seconds from S on (input held high; longer than 11 s:
                   the counter restarts and shows "Signal?")         e.g. --gap 12@3
  --burst ON/OFF   the signal plays ON seconds, then pauses OFF seconds, repeated
                                                                      e.g. --burst 0.2/0.3
  --jitter NS      move each edge of F1 by a uniform random time of up to +-NS nanoseconds
                                                                      e.g. --jitter 1
`;

function fail(msg) {
  throw new OptionFehler(msg);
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

// a time in seconds with an optional n/u/m suffix, 0 or more
function dauer(text, what) {
  const m = /^([0-9]*\.?[0-9]+(?:e[+-]?[0-9]+)?)([num]?)$/.exec(String(text));
  if (!m) fail(`${what}: '${text}' is not a time of 0 s or more (forms: 0.001, 250n, 10u, 1.5m, 2e-6)`);
  return Number(m[1]) * { '': 1, n: 1e-9, u: 1e-6, m: 1e-3 }[m[2]];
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

// Which seconds of the 1PPS a fault hits: "S", "S1-S2" or "P%".
function sekunden(text, what) {
  const form = `S, S1-S2 or P% (e.g. 12, 12-14 or 5%)`;
  let m = /^([0-9]+(?:\.[0-9]+)?)%$/.exec(text);
  if (m) {
    const p = Number(m[1]) / 100;
    if (!(p > 0 && p <= 1)) fail(`${what}: '${text}' is not a share above 0% and up to 100%`);
    return { anteil: p };
  }
  m = /^([0-9]+)(?:-([0-9]+))?$/.exec(text);
  if (!m) fail(`${what} takes ${form}, not '${text}'`);
  const von = Number(m[1]);
  const bis = m[2] === undefined ? von : Number(m[2]);
  if (von < 1) fail(`${what}: the 1PPS has its first pulse at 1 s, not ${von}`);
  if (bis < von) fail(`${what}: the end ${bis} must not come before the start ${von}`);
  return { von, bis };
}

// Longest command line the bench sends (the firmware's own limit decides what it takes).
const SEND_MAX = 200;

function parseArgs(argv, { isTTY = false } = {}) {
  const o = {
    freq: 1000, duty: 0.5, freq2: null, duty2: null, delay2: null, width: null, straps: {}, poti: null, time: Infinity, plain: false, panel: false,
    exact: false, steps: [], sweeps: [], gaps: [], burst: null, jitter: 0, pty: null, usbPty: null, set: {},
    seed: 1, xtalPpm: 0, pps: null, ppsMiss: [], ppsExtra: [], flash: null, send: [], help: false, checkOnly: false,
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
    const flag = () => {
      if (v !== undefined) fail(`${a} takes no value, not '${v}'`);
    };
    switch (a) {
      case '--freq':
        o.freq = number(val(), '--freq', { zero: true });
        break;
      case '--duty':
        o.duty = Number(val());
        if (!(o.duty > 0 && o.duty < 1)) fail('--duty must lie between 0 and 1, e.g. --duty 0.25');
        break;
      case '--freq2':
        o.freq2 = number(val(), '--freq2', { zero: true });
        break;
      case '--duty2':
        o.duty2 = Number(val());
        if (!(o.duty2 > 0 && o.duty2 < 1)) fail('--duty2 must lie between 0 and 1, e.g. --duty2 0.3');
        break;
      case '--delay2':
        o.delay2 = dauer(val(), '--delay2');
        if (o.delay2 > 1000) fail(`--delay2: ${o.delay2} s is more than 1000 s`);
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
        flag();
        o.plain = true;
        break;
      case '--panel':
        flag();
        o.panel = true;
        break;
      case '--exact':
        flag();
        o.exact = true;
        break;
      case '--pty':
        o.pty = v === undefined ? '' : v;
        break;
      case '--usb-pty':
        o.usbPty = v === undefined ? '' : v;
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
      case '--seed': {
        const s = val();
        if (!/^[0-9]+$/.test(s) || Number(s) > 0xffffffff) fail(`--seed takes a whole number 0..4294967295, not '${s}'`);
        o.seed = Number(s);
        break;
      }
      case '--xtal-ppm': {
        const s = val();
        if (!/^[+-]?[0-9]*\.?[0-9]+(?:e[+-]?[0-9]+)?$/.test(s)) fail(`--xtal-ppm takes parts per million, e.g. --xtal-ppm 20 or -15.5, not '${s}'`);
        const p = Number(s);
        if (!(Math.abs(p) <= 1000)) fail(`--xtal-ppm: ${s} is beyond the -1000..1000 ppm a crystal may be off`);
        o.xtalPpm = p;
        break;
      }
      case '--pps':
        if (v === undefined) o.pps = { jitterNs: 0 };
        else {
          if (!/^[0-9]*\.?[0-9]+$/.test(v)) fail(`--pps takes --pps or --pps=JITTER_NS (rms jitter in ns, e.g. --pps=50), not '${v}'`);
          const j = Number(v);
          if (j > 1e8) fail(`--pps: a jitter of ${v} ns is more than 0.1 s, the pulse's width`);
          o.pps = { jitterNs: j };
        }
        break;
      case '--pps-miss':
        o.ppsMiss.push(sekunden(val(), '--pps-miss'));
        break;
      case '--pps-extra':
        o.ppsExtra.push(sekunden(val(), '--pps-extra'));
        break;
      case '--flash': {
        const f = val();
        if (!f) fail('--flash takes a file name, e.g. --flash zaehler.flash');
        o.flash = f;
        break;
      }
      case '--send': {
        const s = val();
        const k = s.lastIndexOf('@');
        if (k < 0) fail(`--send takes 'CMD@S' (a command line and its time in seconds), e.g. --send '*IDN?@3', not '${s}'`);
        const cmd = s.slice(0, k);
        if (!cmd) fail(`--send: '${s}' has no command before the @`);
        if (!/^[\x20-\x7e]+$/.test(cmd)) fail(`--send: the command '${cmd}' holds characters other than printable ASCII`);
        if (cmd.length > SEND_MAX) fail(`--send: the command is ${cmd.length} characters long, more than ${SEND_MAX}`);
        const t = number(s.slice(k + 1), '--send time', { zero: true });
        o.send.push({ cmd, s: t });
        break;
      }
      case '--check-args':
        flag();
        o.checkOnly = true;
        break;
      case '--help':
      case '-h':
        o.help = true;
        break;
      default:
        fail(`unknown option '${argv[i]}'`);
    }
  }
  if (o.plain && o.panel) fail('--plain and --panel exclude each other');
  if (o.freq2 === null && (o.duty2 !== null || o.delay2 !== null)) fail(`${o.duty2 !== null ? '--duty2' : '--delay2'} needs --freq2 (a signal on F2 to shape)`);
  if (o.duty2 === null) o.duty2 = 0.5;
  if (o.delay2 === null) o.delay2 = 0;
  if (!o.pps && (o.ppsMiss.length || o.ppsExtra.length)) fail(`${o.ppsMiss.length ? '--pps-miss' : '--pps-extra'} needs --pps (a 1PPS to take pulses from)`);
  for (const x of o.send) {
    if (x.s > o.time) fail(`--send: '${x.cmd}' at ${x.s} s comes after the end of the run (--time ${o.time})`);
  }
  o.send.sort((x, y) => x.s - y.s);
  if (!isTTY && !o.panel) o.plain = true;
  return o;
}

// Does one of the fault windows (from sekunden) hit second k? `salt` keeps
// the draws of different option kinds apart.
function trifft(fenster, k, seed, salt) {
  return fenster.some((f, i) => (f.anteil !== undefined ? ziehung((seed + salt * 0x632be5ab + i * 0x2545f491) >>> 0, k) < f.anteil : k >= f.von && k <= f.bis));
}

// ---- flash file ----
// "FZFLASH1", flash offset (u32 LE), length (u32 LE), CRC-32/MPEG-2 of the
// data (u32 LE), then the data: the settings sectors as the chip holds them.
const MAGIC = Buffer.from('FZFLASH1', 'latin1');
const KOPF = 20;

function flashLesen(datei, offset, laenge) {
  let buf;
  try {
    buf = fs.readFileSync(datei);
  } catch (e) {
    if (e.code === 'ENOENT') return null; // a new file: blank settings
    fail(`--flash: cannot read '${datei}': ${e.message}`);
  }
  const wie = `remove it to start with blank settings`;
  if (buf.length < KOPF || !buf.subarray(0, 8).equals(MAGIC)) fail(`--flash: '${datei}' is no flash file of the bench (it starts with no FZFLASH1 header; ${wie})`);
  const off = buf.readUInt32LE(8);
  const len = buf.readUInt32LE(12);
  if (off !== offset || len !== laenge) fail(`--flash: '${datei}' holds ${len} bytes at 0x${off.toString(16)}, not the ${laenge} bytes of the settings at 0x${offset.toString(16)} (${wie})`);
  if (buf.length !== KOPF + len) fail(`--flash: '${datei}' is ${buf.length < KOPF + len ? 'short' : 'too long'}: ${buf.length} bytes instead of ${KOPF + len} (${wie})`);
  const daten = buf.subarray(KOPF);
  if (crc32mpeg2(daten, 0, len) !== buf.readUInt32LE(16)) fail(`--flash: '${datei}' is damaged (its checksum does not match; ${wie})`);
  return Buffer.from(daten);
}

// Written to a temporary file and renamed, so an interrupted write leaves the old file.
function flashSchreiben(datei, offset, daten) {
  const kopf = Buffer.alloc(KOPF);
  MAGIC.copy(kopf, 0);
  kopf.writeUInt32LE(offset, 8);
  kopf.writeUInt32LE(daten.length, 12);
  kopf.writeUInt32LE(crc32mpeg2(daten, 0, daten.length), 16);
  const tmp = `${datei}.${process.pid}.neu`;
  fs.writeFileSync(tmp, Buffer.concat([kopf, daten]));
  fs.renameSync(tmp, datei);
}

module.exports = { HELP, OptionFehler, parseArgs, number, dauer, ziehung, trifft, flashLesen, flashSchreiben };
