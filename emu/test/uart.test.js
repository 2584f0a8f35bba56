'use strict';
// UART0 on the emulated wire. The firmware image: main's init_uart0 sets the
// divisor, the frame and the levels by the strap. The target test image
// (test/target/zieltest.cpp) brings the chip up the same way and sends the
// text wandel_Fx makes of 1000 Hz, then an empty string; further lines are
// sent by calling its sende_str0 on a text placed in RAM, slipped in at the
// entry of tabelle_rechnen and returning there.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { Board } = require('../lib/board');

const top = path.join(__dirname, '../..');
const FW = process.env.FW_ELF || path.join(top, 'build/target/frequenzzaehler.elf');
const ZIEL = process.env.ZIELTEST_ELF || path.join(top, 'build/target/zieltest.elf');
const skipFw = fs.existsSync(FW) ? false : 'firmware image not built (scripts/build.sh)';
const skip = fs.existsSync(ZIEL) ? false : 'target test image not built (scripts/build.sh)';
const TEXT_ADDR = 0x20030000; // free RAM above the table, below the stack

function zielBoard(straps = {}) {
  const b = new Board({ elf: ZIEL, straps });
  assert.ok(b.boot());
  assert.ok(b.runUntilPc('tabelle_rechnen', { maxCycles: 5e7 }), 'the image has sent its lines');
  return b;
}

// Calls sende_str0(text) from where the core stands (a function entry) and
// runs until it returns there. Returns the cycle of the return.
function sende(b, text) {
  const core = b.mcu.core;
  Buffer.from(text + '\0', 'latin1').forEach((c, i) => b.write8(TEXT_ADDR + i, c));
  const zurueck = b.pc;
  const lr = core.LR;
  core.registers[0] = TEXT_ADDR;
  core.LR = (zurueck | 1) >>> 0;
  core.PC = b.sym('sende_str0');
  assert.ok(b.runUntilPc(zurueck, { maxCycles: 2e7 }), 'sende_str0 returns');
  core.LR = lr;
  return b.cycles;
}

function ausschwingen(b) {
  assert.ok(b.runUntil(() => !b.uart0.busy, { maxCycles: 5e7 }), 'the line goes idle');
  b.runCycles(1000);
}

// Reads the bytes back from the recorded level changes of GPIO16: idle level,
// start bit edge, data bits sampled in the middle of each bit.
function dekodiere(wechsel, bitCycles, ruhe) {
  const pegelBei = (c) => {
    let v = ruhe;
    for (const w of wechsel) {
      if (w.cycle > c) break;
      v = w.level;
    }
    return v;
  };
  const bytes = [];
  let i = 0;
  while (i < wechsel.length) {
    const w = wechsel[i];
    if (w.level === ruhe) {
      i++;
      continue;
    }
    const start = w.cycle;
    let byte = 0;
    for (let bit = 0; bit < 8; bit++) {
      const v = pegelBei(start + (bit + 1.5) * bitCycles) === ruhe ? 1 : 0;
      byte |= v << bit;
    }
    assert.equal(pegelBei(start + 9.5 * bitCycles), ruhe, 'stop bit at idle level');
    bytes.push(byte);
    while (i < wechsel.length && wechsel[i].cycle < start + 9.5 * bitCycles) i++;
  }
  return Buffer.from(bytes).toString('latin1');
}

test('main sets UART0 up: 81 + 24/64 at 150 MHz, 162 + 48/64 at 300 MHz, 8N1 with FIFO, levels by GPIO18', { skip: skipFw }, () => {
  for (const [straps, ibrd, fbrd, invers] of [
    [{}, 81, 24, false],
    [{ 15: 'low' }, 162, 48, false],
    [{ 18: 'low' }, 81, 24, true],
  ]) {
    const name = JSON.stringify(straps);
    const b = new Board({ elf: FW, straps });
    assert.ok(b.boot());
    assert.ok(b.runUntilPc('lcd_init', { maxCycles: 5e7 }), 'main reaches lcd_init after init_uart0');
    const u = b.uart0;
    assert.deepEqual([u.ibrd, u.fbrd], [ibrd, fbrd], name);
    assert.ok(Math.abs(u.baud - 115207.4) < 0.1, `${name}: line rate ${u.baud}`);
    assert.equal(b.read32(0x4003402c), 0x70, `${name}: UARTLCR_H`);
    assert.equal(b.read32(0x40034030), 0x301, `${name}: UARTCR: UARTEN, TXE, RXE`);
    assert.equal(u.fifoDepth, 32);
    assert.equal(u.txInverted, invers, name);
    assert.equal(u.rxInverted, invers, name);
    assert.equal(b.level(16), invers ? 0 : 1, `${name}: idle level`);
  }
});

test('"1.000000 kHz" then CR LF: 14 bytes, 86.8 us apart, at 150 and 300 MHz; an empty string is CR LF', { skip }, () => {
  for (const [straps, clk, ibrd, fbrd] of [
    [{}, 150e6, 81, 24],
    [{ 15: 'low' }, 300e6, 162, 48],
  ]) {
    const b = zielBoard(straps);
    assert.equal(b.clkSys, clk);
    assert.deepEqual([b.uart0.ibrd, b.uart0.fbrd], [ibrd, fbrd]);
    assert.ok(b.uart0.sent.length <= 1, 'sende_str0 returns with the lines still in the FIFO');
    ausschwingen(b);
    const s = b.uart0.sent;
    assert.equal(b.uart0.text(), '1.000000 kHz\r\n\r\n');
    for (let i = 1; i < s.length; i++) {
      assert.ok(Math.abs(s[i].endNs - s[i - 1].endNs - 86800) < 0.01, `byte ${i}: ${s[i].endNs - s[i - 1].endNs} ns`);
      assert.equal(s[i].startCycle, s[i - 1].endCycle, 'back to back');
    }
    assert.ok(Math.abs(s[0].endNs - s[0].startNs - 86800) < 0.01);
    assert.equal(b.uart0.dropped, 0);
  }
});

test('a line longer than the FIFO waits on TXFF and loses nothing', { skip }, () => {
  const b = zielBoard();
  const vorher = b.uart0.text().length + b.uart0.fifo.length + (b.uart0.current ? 1 : 0);
  const text = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmn';
  sende(b, text);
  // the LF went in as soon as TXFF cleared: 32 bytes in the FIFO, one on the wire
  assert.equal(b.uart0.fifo.length, 32);
  assert.ok(b.uart0.current);
  assert.equal(vorher, 16);
  ausschwingen(b);
  assert.equal(b.uart0.text(), '1.000000 kHz\r\n\r\n' + text + '\r\n');
  assert.equal(b.uart0.dropped, 0);
});

test('GPIO18 tied low inverts both lines, open leaves them standard', { skip }, () => {
  for (const [strap, invers] of [
    ['open', false],
    ['low', true],
  ]) {
    const name = `GPIO18 ${strap}`;
    const b = new Board({ elf: ZIEL, straps: { 18: strap } });
    const wechsel = [];
    b.onPinChange(16, (level, cycle) => wechsel.push({ level, cycle }));
    assert.ok(b.boot());
    assert.ok(b.runUntilPc('tabelle_rechnen', { maxCycles: 5e7 }));
    sende(b, 'U1');
    ausschwingen(b);
    const ruhe = invers ? 0 : 1;
    assert.equal(b.uart0.txInverted, invers, name);
    assert.equal(b.uart0.rxInverted, invers, name);
    assert.equal(b.level(16), ruhe, `${name}: idle level`);
    // before the first byte: from reset the pin is pulled down; it is routed to
    // the UART with its inversion in place, so the standard line goes high
    // once and the inverted one never leaves its idle low (no break, no stray frame)
    const vorher = wechsel.filter((w) => w.cycle < b.uart0.sent[0].startCycle).map((w) => w.level);
    assert.deepEqual(vorher, invers ? [] : [1], `${name}: levels before the first byte`);
    const bits = wechsel.filter((w) => w.cycle >= b.uart0.sent[0].startCycle);
    assert.equal(dekodiere(bits, b.uart0.bitCycles, ruhe), '1.000000 kHz\r\n\r\nU1\r\n', name);
  }
});
