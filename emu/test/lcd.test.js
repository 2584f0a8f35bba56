'use strict';
// The display on the real image: lcd_init's bus traffic and timing, the splash
// and value lines as text on 16x2 and 20x4 panels, the contrast waveform, and
// a controller whose busy flag never clears.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { Board } = require('../lib/board');
const { Lcd } = require('../lib/lcd');

const ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const skip = fs.existsSync(ELF) ? false : 'firmware image not built (scripts/build.sh)';
const PWM_CH3_DIV = 0x40050040;

function hex2(v) {
  return v.toString(16).toUpperCase().padStart(2, '0');
}
// every byte after one status read of a display that is never busy
function bytes(kind, values) {
  return values.flatMap((v) => ['s00', kind + hex2(v)]);
}

// Boots and stops at the entry of lcd_init, with settings poked first.
function bootToLcdInit(opts, settings = {}) {
  const b = new Board({ elf: ELF, straps: opts.straps });
  const lcd = new Lcd(b, opts.lcd);
  b.boot();
  assert.ok(b.runUntilPc('main', { maxCycles: 1e6 }));
  for (const [name, v] of Object.entries(settings)) b.write8(name, v);
  assert.ok(b.runUntilPc('lcd_init', { maxCycles: 5e6 }));
  return { b, lcd };
}

// Runs the function now being entered to its return; returns r0.
function finish(b) {
  const ret = b.mcu.core.LR & ~1;
  assert.ok(b.runUntilPc(ret, { maxCycles: 5e8 }));
  return b.mcu.core.registers[0] >>> 0;
}

// Calls a firmware function with a string argument from where the core stands
// (an instruction boundary in main) and runs it to its return.
function callWithString(b, name, text) {
  const core = b.mcu.core;
  const back = b.pc;
  const sp = core.SP;
  const at = (sp - 64) & ~3;
  const buf = Buffer.from(text + '\0', 'latin1');
  for (let i = 0; i < buf.length; i++) b.write8(at + i, buf[i]);
  core.SP = at - 64;
  core.registers[0] = at;
  core.LR = back | 1;
  core.PC = b.sym(name);
  assert.ok(b.runUntilPc(back, { maxCycles: 5e7 }), `${name} returns`);
  core.SP = sp;
}

// The result presentation calls the value-line writers, so they are always
// in the image and their lines are always checked.
function valueLinesLinked(t, b) {
  assert.ok(b.hasSym('lcd_messwert_zeile1') && b.hasSym('lcd_messwert_zeile2'), 'value-line writers linked');
  return true;
}

function runSplash(b) {
  assert.ok(b.runUntilPc('lcd_zeile2', { maxCycles: 5e7 }));
  finish(b);
}

// Period and high time of GPIO6, in cycles, over a few periods.
function contrastWave(b, periods = 20) {
  const edges = [];
  const off = b.onPinChange(6, (level, cycle) => edges.push({ level, cycle }));
  b.runUs(10 * (periods + 2));
  off();
  const rises = edges.filter((e) => e.level === 1).map((e) => e.cycle);
  const falls = edges.filter((e) => e.level === 0).map((e) => e.cycle);
  assert.ok(rises.length >= periods, `GPIO6 toggles (${edges.length} edges)`);
  const period = (rises[rises.length - 1] - rises[0]) / (rises.length - 1);
  // A pin change is seen at the end of the instruction under way, up to a
  // few cycles late: each edge's phase is the earliest over the periods.
  const p = Math.round(period);
  const phase = (list) => Math.min(...list.map((c, i) => c - i * p));
  const high = phase(falls.filter((f) => f > rises[0])) - phase(rises);
  return { period, high };
}

test('no display: lcd_init traffic, delay_us and lcd_init timing, contrast at 150 MHz', { skip }, () => {
  const { b, lcd } = bootToLcdInit({ lcd: { fitted: false } });
  const core = b.mcu.core;
  const ret = core.LR & ~1;
  const entry = b.sym('delay_us') | 1;
  const start = b.cycles;
  const waits = new Map(); // argument -> cycles of each call
  for (;;) {
    assert.ok(b.runUntil(() => (core.PC | 1) === entry || (core.PC | 1) === (ret | 1), { maxCycles: 5e7 }));
    if ((core.PC | 1) === (ret | 1)) break;
    const us = core.registers[0] >>> 0;
    const c0 = b.cycles;
    finish(b);
    if (!waits.has(us)) waits.set(us, []);
    waits.get(us).push(b.cycles - c0);
  }
  const initCycles = b.cycles - start;
  assert.equal(core.registers[0] >>> 0, 0, 'lcd_init returns the status 0x00');

  const init = ['n3', 'n3', 'n3', 'n2', ...bytes('c', [0x28, 0x28, 0x08, 0x06, 0x17, 0x01, 0x02, 0x0c, 0x01])];
  const blank = [0x80, 0xc0, 0x90, 0xd0].flatMap((a) => [...bytes('c', [a]), ...bytes('d', Array(16).fill(0x20))]);
  assert.deepEqual(lcd.trace(), [...init, ...blank, 's00']);
  assert.equal(lcd.shortPulses, 0, 'E stays high at least 450 ns');

  const f = 150e6;
  const us = (c) => (c / f) * 1e6;
  const one = waits.get(1);
  // 13 calls per byte, 3 per init nibble
  assert.equal(one.length, 13 * (9 + 4 * 17) + 7 + 4 * 3);
  assert.ok(us(Math.min(...one)) >= 0.47 && us(Math.max(...one)) <= 2.5, `delay_us(1): ${us(Math.min(...one))}..${us(Math.max(...one))} us`);
  assert.equal(waits.get(10000).length, 4);
  for (const c of waits.get(10000)) assert.ok(Math.abs(us(c) - 10067) < 3, `delay_us(10000): ${us(c)} us`);
  assert.equal(waits.get(50000).length, 2);
  for (const c of waits.get(50000)) assert.ok(Math.abs(us(c) - 50334) < 3, `delay_us(50000): ${us(c)} us`);
  const initMs = us(initCycles) / 1000;
  assert.ok(initMs > 140 && initMs < 150, `lcd_init: ${initMs} ms`);

  assert.equal(b.read32(PWM_CH3_DIV), 15 << 4);
  const w = contrastWave(b);
  assert.ok(Math.abs(w.period - 1500) <= 1, `100 kHz: ${w.period} cycles`);
  assert.ok(Math.abs(w.high - 450) <= 1, `30 % duty: ${w.high} cycles high`);
});

test('16x2 at 300 MHz: blank after lcd_init, splash and value lines as text, contrast 255 applied as 30 %', { skip }, (t) => {
  const { b, lcd } = bootToLcdInit({ straps: { 15: 'low' }, lcd: { cols: 16, rows: 2 } }, { lcd_kontrast: 255 });
  assert.equal(b.clkSys, 300e6);
  finish(b);
  assert.deepEqual(lcd.lines(), [' '.repeat(16), ' '.repeat(16)]);
  assert.ok(lcd.displayOn && !lcd.cursorOn && !lcd.blinkOn && lcd.increment);
  assert.equal(b.read32(PWM_CH3_DIV), 30 << 4);
  const w = contrastWave(b);
  assert.ok(Math.abs(w.period - 3000) <= 1, `100 kHz: ${w.period} cycles`);
  assert.ok(Math.abs(w.high - 900) <= 1, `30 % duty: ${w.high} cycles high`);

  runSplash(b);
  assert.deepEqual(lcd.lines(), ['Ravo Varek-Tolum', 'V1.0x 2022-05-14']);
  if (valueLinesLinked(t, b)) {
    callWithString(b, 'lcd_messwert_zeile1', '  12.34567 kHz  ');
    callWithString(b, 'lcd_messwert_zeile2', ' 81.00000 \xdfs    ');
    assert.deepEqual(lcd.lines(), ['  12.34567 kHz  ', ' 81.00000 °s    ']);
  }
  assert.equal(lcd.writesWhileBusy, 0, 'every byte waited for the busy flag');
  assert.equal(b.conflicts.length, 0, 'chip and display never drive a line at once');
});

test('20x4: splash centred at column 2, value lines from column 0, lines 3 and 4 blank', { skip }, (t) => {
  const { b, lcd } = bootToLcdInit({ lcd: { cols: 20, rows: 4 } }, { lcd_breite: 20 });
  // leftovers from before a reset, which the blanking must clear
  lcd.ddram.fill(0x23);
  finish(b);
  assert.deepEqual(lcd.lines(), Array(4).fill(' '.repeat(20)));
  runSplash(b);
  assert.deepEqual(lcd.lines(), ['  Ravo Varek-Tolum  ', '  V1.0x 2022-05-14  ', ' '.repeat(20), ' '.repeat(20)]);
  if (!valueLinesLinked(t, b)) return;
  callWithString(b, 'lcd_messwert_zeile1', 'F  1.000000000 MHz  ');
  callWithString(b, 'lcd_messwert_zeile2', 'P  1.000000000 \xb5s   ');
  assert.deepEqual(lcd.lines(), [
    'F  1.000000000 MHz  ',
    'P  1.000000000 µs   ',
    ' '.repeat(20),
    ' '.repeat(20),
  ]);
  assert.equal(lcd.writesWhileBusy, 0);
});

test('stuck busy flag: every byte goes out after 1500 status reads (over 10 ms), the firmware goes on', { skip }, () => {
  const { b, lcd } = bootToLcdInit({ lcd: { cols: 16, rows: 2 } });
  finish(b);
  lcd.stuckBusy = true;
  const from = lcd.log.length;
  assert.ok(b.runUntilPc('lcd_zeile1', { maxCycles: 1e6 }));
  finish(b);
  const entries = lcd.log.slice(from);
  const writes = entries.filter((e) => e.op === 'write');
  assert.equal(writes.length, 17, 'address and 16 characters');
  let i = 0;
  for (const w of writes) {
    const k = entries.indexOf(w);
    const reads = entries.slice(i, k);
    assert.equal(reads.length, 1500);
    assert.ok(reads.every((e) => e.op === 'read' && e.value & 0x80));
    const span = w.at - reads[0].at;
    assert.ok(span > 10e6 && span < 20e6, `bounded wait ${span / 1e6} ms`);
    i = k + 1;
  }
  assert.equal(lcd.lines()[0], 'Ravo Varek-Tolum');
});
