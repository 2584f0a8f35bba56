'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Board } = require('../lib/board');
const { makeImage, jumpBoot2, Asm } = require('../lib/thumb');

const SSI = 0x18000000;
const CTRLR0 = SSI + 0x00;
const CTRLR1 = SSI + 0x04;
const SSIENR = SSI + 0x08;
const SR = SSI + 0x28;
const DR0 = SSI + 0x60;
const SPI_CTRLR0 = SSI + 0xf4;

// The core spins in flash so that register pokes from here see time pass.
function board(opts) {
  const code = new Asm(0x10000100).label('s').b('s').build();
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code }), ...opts });
  b.boot();
  b.runCycles(20);
  b.write32(SSIENR, 0);
  b.write32(SSI + 0x14, 2); // BAUDR: 16 cycles a byte
  b.write32(CTRLR0, 0x00070000);
  b.write32(SSIENR, 1);
  return b;
}

// One chip-select transaction: bytes out back to back, wait for idle, bytes in.
function xfer(b, bytes) {
  for (const v of bytes) b.write32(DR0, v);
  b.runCycles(20 * bytes.length + 20);
  assert.equal(b.read32(SR) & 0x05, 0x04, 'idle: TFE, not BUSY');
  return bytes.map(() => b.read32(DR0));
}

test('status reads answer after the command byte; SR shows the line busy meanwhile', () => {
  const b = board({ flashStatus1: 0x00, flashStatus2: 0x42 });
  b.write32(DR0, 0x35);
  b.write32(DR0, 0x35);
  const sr = b.read32(SR);
  assert.equal(sr & 0x01, 1, 'BUSY while frames are on the line');
  assert.equal(sr & 0x0c, 0, 'second frame still in the TX FIFO, nothing received yet');
  b.runCycles(20);
  assert.equal(b.read32(SR) & 0x0d, 0x0d, 'first byte in, second on the line');
  b.runCycles(100);
  assert.deepEqual([b.read32(DR0), b.read32(DR0)], [0xff, 0x42]);
  assert.deepEqual(xfer(b, [0x05, 0x05]), [0xff, 0x00]);
  assert.deepEqual(b.flash.log.map((e) => [e.cmd, e.data]), [[0x35, [0x35]], [0x05, [0x05]]]);
});

test('status write needs write enable, then shows BUSY for a few polls and clears WEL', () => {
  for (const sr2 of [0x00, 0x03, 0x42]) {
    const b = board({ flashStatus1: 0x1c, flashStatus2: sr2 });
    xfer(b, [0x01, 0x00, 0x02]);
    assert.equal(b.flash.log[0].ignored, 'no write enable');
    assert.equal(b.flash.status2, sr2);
    xfer(b, [0x06]);
    assert.equal(xfer(b, [0x05, 0x05])[1], 0x1e, 'WEL set');
    xfer(b, [0x01, 0x00, 0x02]);
    const polls = [];
    for (let i = 0; i < 10 && !polls.includes(0); i++) polls.push(xfer(b, [0x05, 0x05])[1]);
    assert.deepEqual(polls, [0x03, 0x03, 0x03, 0x00], `SR2 0x${sr2.toString(16)}: busy, then clear with WEL`);
    assert.equal(b.flash.status2, 0x02);
    assert.equal(b.flash.status1, 0x00, 'protection bits cleared');
    assert.equal(b.flash.statusWrites, 1);
    assert.deepEqual(b.flash.log.map((e) => e.cmd), [0x01, 0x06, 0x05, 0x01, 0x05, 0x05, 0x05, 0x05]);
  }
});

test('quad set-up: registers locked while enabled, 0xEB with mode 0xA0 enters continuous read', () => {
  const cases = [
    { sr2: 0x02, ready: true },
    { sr2: 0x00, ready: false }, // quad enable clear: the chip ignores the quad read
  ];
  for (const c of cases) {
    const b = board({ flashStatus2: c.sr2 });
    b.write32(CTRLR0, 0x005f0300);
    assert.equal(b.read32(CTRLR0), 0x00070000, 'ignored while SSIENR = 1');
    assert.match(b.flash.warnings[0].what, /ignored/);
    b.write32(SSIENR, 0);
    b.write32(CTRLR0, 0x005f0300);
    b.write32(CTRLR1, 0);
    b.write32(SPI_CTRLR0, 0x00002221);
    b.write32(SSIENR, 1);
    b.write32(DR0, 0xeb);
    b.write32(DR0, 0xa0);
    b.runCycles(200);
    b.write32(SSIENR, 0);
    b.write32(SPI_CTRLR0, 0xa0002022);
    b.write32(SSIENR, 1);
    const last = b.flash.log[b.flash.log.length - 1];
    assert.equal(last.cmd, 0xeb);
    assert.equal(last.addr, 0);
    assert.equal(last.mode, 0xa0);
    assert.equal(b.flash.continuous, c.ready);
    assert.equal(b.flash.xipQuadReady, c.ready);
  }
});
