'use strict';
// Over-range on the real image: inputs with phases shorter than four system
// cycles, a stalled state machine, and the gate-tick interrupt forced into
// the DMA pause with an input at the limit. Gates are poked short.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startBench, FW_ELF } = require('../lib/messprobe');
const { einschalten } = require('../lib/geraet');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';

const zeilen = (b) => b.uart0.text().split('\r\n').slice(0, -1);

test('square waves around the limit: in range the value, beyond it "Ueberlauf" on the serial line', { skip }, () => {
  // [clk_sys strap, input, expected line]
  const faelle = [
    [150, 18.75e6, '18.75000 MHz'], // phases of exactly 4 cycles
    [150, 20e6, 'Ueberlauf'], // the edge program alone reads 17.5 MHz
    [150, 25e6, 'Ueberlauf'],
    [150, 40e6, 'Ueberlauf'], // ... and 10 MHz here
    [300, 20e6, '20.00000 MHz'],
    [300, 25e6, '25.00000 MHz'],
    [300, 40e6, 'Ueberlauf'], // ... and 35 MHz here
  ];
  for (const [mhz, f, text] of faelle) {
    const m = startBench({ turbo: mhz === 300, settings: { F1_messzeit: 3 } });
    m.sig.square({ freq: f, clk: m.clk, from: m.b.cycles + 100 });
    m.b.runMs(14);
    const z = zeilen(m.b);
    assert.ok(z.length >= 3, `${mhz} MHz, ${f / 1e6} MHz: ${z.length} lines`);
    for (const l of z) {
      // a gate of 3 ms resolves 20 MHz to about 2e-6
      if (text === 'Ueberlauf' || l === 'Ueberlauf') assert.equal(l, text, `${mhz} MHz clock, ${f / 1e6} MHz input`);
      else assert.ok(Math.abs(parseFloat(l) - parseFloat(text)) < 1e-4 && l.endsWith(' MHz'), `${l} for ${text}`);
    }
    assert.equal(m.b.read8('F1_ueberlauf'), text === 'Ueberlauf' ? 1 : 0);
  }
});

test('1 kHz with one phase of 3 or 4 cycles: 4 is the shortest phase still in range, high or low', { skip }, () => {
  // a 3-cycle phase, high or low, may escape the edge program altogether (no
  // edge, no line, as without a signal), depending on its phase to the
  // sampling, which the start-up's length sets; a line then is never a
  // value, and the phase watch has seen it
  const faelle = [[3, null], [4, '1.000000 kHz'], [150000 - 3, null], [150000 - 4, '1.000000 kHz']];
  for (const [hoch, text] of faelle) {
    const m = startBench({ settings: { F1_messzeit: 3 } });
    m.sig.square({ freq: 1000, clk: m.clk, duty: hoch / 150000, from: m.b.cycles + 100 });
    m.b.runMs(16);
    const z = zeilen(m.b);
    if (text === null) {
      assert.deepEqual(z, Array(z.length).fill('Ueberlauf'));
      if (z.length === 0) assert.equal(m.b.mcu.pio[0].irq & 1, 1, 'short phase flagged');
      continue;
    }
    assert.ok(z.length >= 3, `${z.length} lines`);
    assert.deepEqual(z, Array(z.length).fill(text), `high phase ${hoch} cycles`);
  }
});

test('one 3-cycle glitch in a 1 kHz input marks its gate and the next', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 3 } });
  const { b, sig, clk } = m;
  const P = clk / 1000;
  const t0 = b.cycles + 100;
  sig.square({ freq: 1000, clk, from: t0, periods: 12 });
  sig.pulse(t0 + 12 * P - 30000, 3, 0); // a 3-cycle low phase inside a high one
  sig.square({ freq: 1000, clk, from: t0 + 12 * P });
  b.runMs(24);
  const r = m.results.map((x) => x.ergebnis);
  const glitch = m.results.findIndex((x) => x.cycle > t0 + 12 * P - 30000);
  assert.deepEqual(r.slice(0, glitch), Array(glitch).fill(1000));
  assert.deepEqual(r.slice(glitch, glitch + 2), [Infinity, Infinity], r.join(' '));
  assert.ok(r.length >= glitch + 4);
  for (const x of r.slice(glitch + 2)) assert.equal(x, 1000);
});

test('a stalled state machine marks its gate and the next; the firmware clears the flag', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 3 } });
  const { b, sig, clk } = m;
  sig.square({ freq: 1e6, clk, from: b.cycles + 100 });
  b.runMs(10);
  const n1 = m.results.length;
  // DMA channel 0 held for 20 edges: the 8-word FIFO fills, the machine stalls
  b.write32(0x5000300c, 1); // CH0_CTRL_TRIG clear alias: EN off
  b.runCycles(3000);
  assert.ok(b.mcu.pio[0].fdebug & 1, 'RXSTALL');
  b.write32(0x5000200c, 1);
  b.runMs(12);
  const r = m.results.slice(n1).map((x) => x.ergebnis);
  assert.deepEqual(r.slice(0, 2), [Infinity, Infinity], r.join(' '));
  assert.ok(r.length >= 4);
  for (const x of r.slice(2)) assert.ok(Math.abs(x - 1e6) < 10, `${x}`); // within a tick of a 3 ms gate
  assert.equal(b.mcu.pio[0].fdebug & 1, 0);
});

test('the gate tick pended at the start of every DMA pause waits until it is over: no stall at the limit', { skip }, () => {
  const m = startBench({ settings: { F1_messzeit: 3 } });
  const { b, sig, clk } = m;
  const core = b.mcu.core;
  let gezwungen = 0;
  let inPause = false;
  let handlerInPause = 0;
  let handler = 0;
  b.addAccessHook(0x50000000, 0x50001000, (addr, w) => {
    if (!w || (addr & 0xfff) !== 0x00c || core.IPSR !== 0) return;
    if ((addr & 0x3000) === 0x3000) {
      inPause = true;
      b.write32(0xe000e200, 1 << 4); // NVIC ISPR: PWM_IRQ_WRAP pending
      gezwungen++;
    } else if ((addr & 0x3000) === 0x2000) inPause = false;
  });
  b.addAccessHook(0x40050000, 0x40051000, () => {
    if (core.IPSR !== 16 + 4) return;
    handler++;
    if (inPause) handlerInPause++;
  });
  sig.square({ freq: 18.75e6, clk, from: b.cycles + 100 });
  b.runMs(14);
  assert.ok(gezwungen >= 4, `${gezwungen} pauses`);
  assert.ok(handler > 0);
  assert.equal(handlerInPause, 0, 'no handler inside the pause');
  assert.ok(m.results.length >= 3);
  for (const r of m.results) assert.equal(r.ergebnis, 18.75e6);
  assert.equal(b.mcu.pio[0].fdebug & 1, 0);
});

test('device: 25 MHz for 80 ms shows "Ueberlauf" for frequency and period, then the value of what follows', { skip }, () => {
  const d = einschalten({ settings: { F1_messzeit: 20 } });
  const { b, sig, clk } = d;
  sig.square({ freq: 25e6, clk, from: d.zyklus(2.05), until: d.zyklus(2.13) });
  sig.square({ freq: 1000, clk, from: d.zyklus(2.13) + 3000, until: d.zyklus(2.4) });
  d.bis(2.13);
  assert.deepEqual(d.lcd.lines(), [' F = Ueberlauf  ', ' P = Ueberlauf  ']);
  assert.ok(d.zeilen().filter((z) => z.text === 'Ueberlauf').length >= 2);
  d.bis(2.3);
  assert.deepEqual(d.lcd.lines(), ['F = 1.000000 kHz', 'P = 1.000000 ms ']);
  assert.equal(b.read8('F1_ueberlauf'), 0);
});
