'use strict';
// The pseudo-terminal bridge on a stand-in UART: bytes of the TX wire come
// out of the terminal unchanged, bytes written into it reach the receiver,
// and nothing piles up while nobody reads.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const tty = require('tty');
const { PtyBridge } = require('../lib/pty');

function standIn() {
  const u = { listeners: [], typed: [] };
  u.onByte = (fn) => {
    u.listeners.push(fn);
    return () => u.listeners.splice(u.listeners.indexOf(fn), 1);
  };
  u.send = (buf) => u.typed.push(...buf);
  u.wire = (text) => {
    for (const c of Buffer.from(text, 'latin1')) for (const fn of u.listeners) fn({ byte: c });
  };
  return { uart0: u };
}

const until = async (pred, ms, what) => {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};

test('pty bridge: both directions byte for byte, link name, drops while nobody reads', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pty-'));
  const link = path.join(dir, 'zaehler');
  const b = standIn();
  const br = new PtyBridge(b, { link, maxQueued: 64 });
  try {
    const name = await br.start();
    assert.match(name, /^\/dev\/pts\/\d+$/);
    assert.equal(fs.realpathSync(link), name);

    const fd = fs.openSync(link, 'r+');
    const rd = new tty.ReadStream(fd);
    rd.setRawMode(true);
    let got = Buffer.alloc(0);
    rd.on('data', (d) => (got = Buffer.concat([got, d])));
    const alle = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
    b.uart0.wire('1.000000 kHz\r\n');
    b.uart0.wire(alle.toString('latin1'));
    await until(() => got.length >= 14 + 256, 5000, 'TX bytes');
    assert.deepEqual(got, Buffer.concat([Buffer.from('1.000000 kHz\r\n'), alle]));

    fs.writeSync(fd, Buffer.from('*IDN?\r\n\x00\xff', 'latin1'));
    await until(() => b.uart0.typed.length >= 9, 5000, 'typed bytes');
    assert.deepEqual(Buffer.from(b.uart0.typed), Buffer.from('*IDN?\r\n\x00\xff', 'latin1'));
    assert.equal(br.received, 9);
    rd.destroy();

    // nobody reading: the terminal and the pipe fill up, then bytes are dropped
    for (let i = 0; i < 2000; i++) b.uart0.wire('999.9999 Hz \r\n');
    await new Promise((r) => setTimeout(r, 300));
    for (let i = 0; i < 200; i++) b.uart0.wire('999.9999 Hz \r\n');
    assert.ok(br.dropped > 0, 'bytes dropped once nobody takes them');
  } finally {
    br.close();
  }
});
