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

// The core spins, so that register pokes from here see time pass: in RAM,
// as XIP is off while the SSI is in command mode.
function board(opts) {
  const code = new Asm(0x10000100).label('s').b('s').build();
  const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code }), ...opts });
  b.boot();
  b.runCycles(20);
  b.write16(0x20001000, 0xe7fe); // b .
  b.mcu.core.PC = 0x20001000;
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

const SS_CTRL = 0x4001800c;
const adr = (a) => [(a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff];

test('page program and sector erase: write enable, bits only cleared, page wrap, busy for their time, XIP unreadable meanwhile', () => {
  const b = board();
  const A = 0x1fe0fe;
  const cyc = (ms) => (ms * b.clkSys) / 1000;
  xfer(b, [0x02, ...adr(A), 0x00]);
  assert.equal(b.flash.log.at(-1).ignored, 'no write enable');
  b.flash.array.fill(0xf0, 0x1fe000, 0x1fe100);
  xfer(b, [0x06]);
  xfer(b, [0x02, ...adr(A), 0x3c, 0x0f, 0x55]); // the third byte wraps to the page start
  assert.equal(xfer(b, [0x05, 0x05])[1], 0x03, 'BUSY and WEL');
  xfer(b, [0x06]);
  assert.equal(b.flash.log.at(-1).ignored, 'busy');
  // serial XIP reads, as the boot ROM sets them up
  const xip = (on) => {
    b.write32(SSIENR, 0);
    b.write32(CTRLR0, on ? 0x001f0300 : 0x00070000);
    b.write32(SPI_CTRLR0, 0x03000218);
    b.write32(SSIENR, 1);
  };
  xip(true);
  assert.equal(b.read32(0x10000000 + 0x1fe0fc), 0xffffffff, 'XIP reads float while busy');
  assert.equal(b.flash.xipFaults.length, 1);
  b.runCycles(cyc(0.7));
  assert.equal(b.read8(0x10000000 + A), 0x30, 'XIP readable once done: old & new');
  assert.deepEqual([...b.flash.array.subarray(A, A + 2)], [0x30, 0x00]);
  assert.equal(b.flash.array[0x1fe000], 0x50, 'wrapped to the page start');
  xip(false);
  assert.equal(b.read8(0x10000000 + A), 0xff, 'no XIP in command mode');
  assert.equal(xfer(b, [0x05, 0x05])[1], 0x00, 'done, WEL cleared');

  xfer(b, [0x06]);
  xfer(b, [0x20, ...adr(0x1fe123)]);
  const op = b.flash.ops.at(-1);
  assert.deepEqual([op.kind, op.base, op.end - op.start], ['erase', 0x1fe000, cyc(45)]);
  b.runCycles(cyc(45));
  assert.equal(xfer(b, [0x05, 0x05])[1], 0x00);
  assert.ok(b.flash.array.subarray(0x1fe000, 0x1ff000).every((v) => v === 0xff));

  // a cut halfway: only the bits each operation changes, in its direction
  const p = b.flash.ops[0];
  const e = b.flash.ops[1];
  for (const [o, richtung] of [[p, 'clear'], [e, 'set']]) {
    const mitte = b.flash.contentAt((o.start + o.end) / 2, { seed: 3, from: o.base, to: o.base + o.before.length });
    let geaendert = 0;
    for (let k = 0; k < mitte.length; k++) {
      const v = mitte[k];
      if (richtung === 'clear') assert.equal(v & ~o.before[k] & 0xff, 0, 'no bit set by a program');
      else assert.equal(~v & o.before[k] & 0xff, 0, 'no bit cleared by an erase');
      assert.equal((v ^ o.before[k]) & ~(o.before[k] ^ o.after[k]) & 0xff, 0, 'only bits the operation changes');
      if (v !== o.before[k] && v !== o.after[k]) geaendert++;
    }
    assert.ok(geaendert > 0, `${o.kind}: some bytes half done`);
    assert.deepEqual(b.flash.contentAt(o.start, { from: o.base, to: o.base + 256 }), Buffer.from(o.before.subarray(0, 256)));
  }
});

test('SSI: frames after the TX FIFO ran dry start a new transaction unless the chip select is forced low; the 18th frame at once overflows', () => {
  const b = board();
  xfer(b, [0x06]);
  b.write32(DR0, 0x01);
  b.runCycles(100); // the line goes idle: the chip is deselected
  xfer(b, [0x00, 0x02]);
  assert.deepEqual(b.flash.log.slice(-2).map((e) => [e.cmd, e.ignored]), [[0x01, 'no data'], [0x00, undefined]]);
  b.write32(SS_CTRL, 2 << 8); // held low: gaps do not end the command
  b.write32(DR0, 0x9f);
  b.runCycles(100);
  xfer(b, [0, 0, 0]);
  b.write32(SS_CTRL, 3 << 8);
  assert.deepEqual(b.flash.log.at(-1).out, [0xff, 0xef, 0x40, 0x18]);
  b.write32(SS_CTRL, 0);
  // one frame goes on the line at once, 16 wait in the FIFO: the 18th is lost
  for (let i = 0; i < 17; i++) b.write32(DR0, 0x05);
  assert.deepEqual(b.flash.warnings, []);
  b.write32(DR0, 0x05);
  assert.match(b.flash.warnings.at(-1).what, /TX FIFO overflow/);
});

test('standard SPI in continuous-read mode: the mode bits come from SD0 and the data pads pulls; frames with the chip deselected reach nothing; 0x03 reads', () => {
  const PADS = 0x40020008; // SD0..SD3 pad registers
  const SS_CTRL = 0x4001800c;
  const PU = 0x48; // IE, pull-up
  const PD = 0x44; // IE, pull-down
  const OD = 0x80;
  const faelle = [
    { name: 'data pads floating (their reset state)', pads: [0x52, 0x52, 0x52, 0x52], sd0: 0x00, bleibt: true, warnung: /floating/ },
    { name: 'all pulled up, SD0 not driven (the ROM\'s way out)', pads: [PU | OD, PU | OD, PU | OD, PU | OD], sd0: 0x00, bleibt: false, modus: 0xff },
    { name: 'SD1 up, SD2/SD3 down, SD0 0: mode 0x22 keeps it', pads: [PD, PU, PD, PD], sd0: 0x00, bleibt: true, modus: 0x22 },
    { name: 'same pulls, SD0 0xFF: mode 0x33 ends it', pads: [PD, PU, PD, PD], sd0: 0xff, bleibt: false, modus: 0x33 },
  ];
  for (const f of faelle) {
    const b = board();
    f.pads.forEach((v, i) => b.write32(PADS + 4 * i, v));
    b.flash.continuous = true;
    xfer(b, [f.sd0, 0, 0, 0]);
    assert.equal(b.flash.continuous, f.bleibt, f.name);
    assert.equal(b.flash.log.at(-1).ignored, 'continuous-read mode: taken as an address', f.name);
    if (f.modus !== undefined) assert.equal(b.flash.log.at(-1).mode, f.modus, f.name);
    if (f.warnung) assert.match(b.flash.warnings.map((w) => w.what).join('; '), f.warnung, f.name);
    else assert.deepEqual(b.flash.warnings, [], f.name);
  }

  const b = board();
  b.write32(SS_CTRL, 3 << 8); // chip select forced high
  xfer(b, [0x06, 0x20, 0, 0, 0]);
  b.write32(SS_CTRL, 0);
  assert.equal(b.flash.log.length, 0, 'nothing reached the chip');
  assert.equal(b.flash.deselectedFrames, 5);
  assert.equal(xfer(b, [0x05, 0x05])[1], 0x00, 'no write enable taken');
  b.flash.array.set([0x11, 0x22, 0x33], 0x1234);
  assert.deepEqual(xfer(b, [0x03, 0x00, 0x12, 0x34, 0, 0, 0]).slice(4), [0x11, 0x22, 0x33]);
  assert.deepEqual(b.flash.warnings, []);
});
