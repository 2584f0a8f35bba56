'use strict';
// UART0 receiver model: bytes sent by the host onto GPIO17 and read back
// through the PL011's registers. The firmware image brings clocks, pins and
// UART0 up (init_uart0); at lcd_init the core is parked in a loop in RAM with
// the UART interrupt off in the NVIC, so the registers are the test's alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { Board } = require('../lib/board');

const FW = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const skip = fs.existsSync(FW) ? false : 'firmware image not built (scripts/build.sh)';

const U = 0x40034000;
const DR = U + 0x00;
const RSR = U + 0x04;
const FR = U + 0x18;
const IBRD = U + 0x24;
const FBRD = U + 0x28;
const LCR_H = U + 0x2c;
const IFLS = U + 0x34;
const IMSC = U + 0x38;
const RIS = U + 0x3c;
const MIS = U + 0x40;
const ICR = U + 0x44;
const RXFE = 1 << 4;
const RXFF = 1 << 6;
const FE = 1 << 8;
const BE = 1 << 10;
const OE = 1 << 11;
const INT_RX = 1 << 4;
const INT_RT = 1 << 6;
const PARK = 0x20030000;
const NVIC_ICER = 0xe000e180;
const NVIC_ISPR = 0xe000e200;
const NVIC_ICPR = 0xe000e280;

function geparkt(straps = {}) {
  const b = new Board({ elf: FW, straps });
  assert.ok(b.boot());
  assert.ok(b.runUntilPc('lcd_init', { maxCycles: 5e7 }));
  b.write32(NVIC_ICER, 1 << 20);
  b.write16(PARK, 0xe7fe); // b .
  b.mcu.core.PC = PARK;
  return b;
}

// Sends and runs until the host is done, plus `nach` cycles.
function senden(b, data, opts, nach = 2000) {
  const item = b.uart0.send(data, opts);
  assert.ok(b.runUntil(() => item.endCycle !== null, { maxCycles: 5e8 }), 'the host has sent');
  b.runCycles(nach);
  return item;
}

// Every value waiting in the receive FIFO, as UARTDR reads it.
function leeren(b) {
  const out = [];
  while (!(b.read32(FR) & RXFE)) out.push(b.read32(DR));
  return out;
}

test('bytes from the host arrive exactly, at standard and at inverted levels, at 150 and 300 MHz', { skip }, () => {
  const alle = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
  for (const straps of [{}, { 18: 'low' }, { 15: 'low' }]) {
    const name = JSON.stringify(straps);
    const b = geparkt(straps);
    assert.equal(b.uart0.rxInverted, straps[18] === 'low', name);
    for (let i = 0; i < alle.length; i += 32) {
      senden(b, alle.subarray(i, i + 32));
      assert.ok(b.read32(FR) & RXFF, `${name}: 32 characters fill the FIFO`);
      assert.deepEqual(leeren(b), [...alle.subarray(i, i + 32)], name);
    }
    assert.equal(b.read32(RSR), 0, name);
    // the host idles at mark as the device sees it
    assert.equal(b.level(17), straps[18] === 'low' ? 0 : 1, name);
  }
});

test('a full FIFO: the 33rd character is lost, the next one in carries OE, UARTRSR keeps OE until UARTECR; without FEN one deep', { skip }, () => {
  const b = geparkt();
  senden(b, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345' + '67');
  assert.equal(b.uart0.rxFifo.length, 32);
  assert.equal(b.uart0.rxLost, 2);
  assert.ok(b.read32(RIS) & (1 << 10), 'OERIS');
  assert.equal(b.read32(RSR) & 0x8, 0x8, 'UARTRSR OE');
  b.read32(DR);
  senden(b, '8');
  const v = leeren(b);
  assert.equal(v.length, 32);
  assert.equal(v[30], 0x35, 'the FIFO content stays valid');
  assert.equal(v[31], 0x38 | OE, 'the first character after the loss carries OE');
  assert.ok(v.slice(0, 31).every((x) => (x & OE) === 0));
  b.write32(RSR, 0); // UARTECR
  assert.equal(b.read32(RSR), 0);

  b.write32(LCR_H, 0x60); // 8N1, FIFOs off
  senden(b, 'xy');
  assert.deepEqual(leeren(b), [0x78], 'one holding register: the second character is lost');
  senden(b, 'z');
  assert.deepEqual(leeren(b), [0x7a | OE]);
});

test('the receiver samples at the programmed divisor: a wrong one reads garbage, the host at that rate reads right', { skip }, () => {
  const b = geparkt();
  const text = 'Frequenz?\n';
  b.write32(IBRD, 162);
  b.write32(FBRD, 48);
  b.write32(LCR_H, 0x70); // divisor taken over: 57600 baud at 150 MHz
  senden(b, text, {}, 30000);
  const falsch = leeren(b);
  assert.notDeepEqual(falsch.map((v) => v & 0xff), [...Buffer.from(text)]);
  senden(b, text, { baud: 57603.7 }, 30000);
  assert.deepEqual(leeren(b), [...Buffer.from(text)]);
  // 2 % off still reads right, 6 % does not (the sample drifts out of the bit)
  b.write32(IBRD, 81);
  b.write32(FBRD, 24);
  b.write32(LCR_H, 0x70);
  senden(b, text, { baud: 115200 * 1.02 });
  assert.deepEqual(leeren(b), [...Buffer.from(text)]);
  senden(b, text, { baud: 115200 * 1.06 }, 30000);
  assert.notDeepEqual(leeren(b), [...Buffer.from(text)]);
});

test('framing error, break and a glitch', { skip }, () => {
  const b = geparkt();
  senden(b, 'ab', { framingError: [1] });
  assert.deepEqual(leeren(b), [0x61, 0x62 | FE]);
  assert.equal(b.read32(RSR) & 0x1, 0x1, 'UARTRSR FE after the character is read');
  b.write32(RSR, 0);

  // a break of 30 bit times: one 0 character with BE, then the next byte
  senden(b, null, { break: 30 });
  senden(b, 'c');
  const v = leeren(b);
  assert.deepEqual(v, [0 | BE | FE, 0x63]);
  assert.ok(b.read32(RIS) & (1 << 9), 'BERIS');
  b.write32(ICR, 0x7ff);

  // a low pulse of a third of a bit is no start bit
  const bit = b.clkSys / 115200;
  b.drive(17, 0);
  b.runCycles(Math.round(bit / 3));
  b.drive(17, 1);
  b.runCycles(Math.round(20 * bit));
  assert.deepEqual(leeren(b), []);
  assert.equal(b.uart0.received.length, 4);

  // a line left at space reads as one break, then nothing (the pad's pull-down
  // at its reset value, nothing driving it)
  const c = geparkt();
  c.write32(0x4001c000 + 4 + 4 * 17, 0x56);
  c.runCycles(Math.round(50 * bit));
  assert.equal(c.level(17), 0, 'GPIO17 pulled down');
  assert.deepEqual(leeren(c), [BE | FE]);
  c.runCycles(Math.round(50 * bit));
  assert.deepEqual(leeren(c), []);
});

test('interrupts: RX at the FIFO level, receive timeout 32 bit times after the last character, IRQ 20 by UARTMIS', { skip }, () => {
  const b = geparkt();
  const ispr = () => (b.read32(NVIC_ISPR) >>> 20) & 1;
  const bit = b.clkSys / 115200;
  b.write32(IFLS, 0); // RX at 1/8: 4 characters
  b.write32(IMSC, INT_RX | INT_RT);
  senden(b, 'abc', {}, 100);
  assert.equal(b.read32(RIS) & (INT_RX | INT_RT), 0, '3 characters: below the level, no timeout yet');
  assert.equal(ispr(), 0);
  senden(b, 'd', {}, 100);
  assert.equal(b.read32(MIS), INT_RX);
  assert.equal(ispr(), 1, 'IRQ 20 pending');
  b.read32(DR);
  assert.equal(b.read32(RIS) & INT_RX, 0, 'below the level after a read');
  b.write32(NVIC_ICPR, 1 << 20);
  const ende = b.uart0.received.at(-1).cycle;
  b.runUntil(() => b.read32(RIS) & INT_RT, { maxCycles: 1e6 });
  const nach = (b.cycles - ende) / b.uart0.bitCycles; // bit times of the receiver
  assert.ok(nach >= 32 && nach < 32.1, `timeout after ${nach} bit times`);
  assert.equal(ispr(), 1);
  b.write32(ICR, INT_RT);
  assert.equal(b.read32(MIS), 0, 'UARTICR clears it');
  senden(b, 'e', {}, Math.round(40 * bit));
  assert.equal(b.read32(MIS), INT_RX | INT_RT, '4 characters again, and the timeout');
  leeren(b);
  assert.equal(b.read32(RIS) & (INT_RX | INT_RT), 0, 'an empty FIFO clears the timeout');
  assert.deepEqual(b.uart0.warnings, []);
});
