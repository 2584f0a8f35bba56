'use strict';
// Measurement script (not a test): the command interface on the real image,
// in exact emulated cycles.
//   node emu/tools/befehle_latenz.js        (FW_ELF selects the image)
//
// 1. Reply latency of FETC? and *IDN? at 150 and 300 MHz: from the end of
//    the stop bit of the line's LF (the last byte in, as the host sent it)
//    to the start bit of the reply's first byte. 1 kHz input, 16x2 display,
//    after the start phase, the result stream off so that the line is free;
//    each query 24 times at phases spread over a gate.
// 2. The interface idle: the cycles of befehle_bearbeiten's test with nothing
//    received (three instructions inline in main) per main-loop pass, and
//    the passes in one gate.
// 3. Stack high-water of command processing, as messwerte.js does it for a
//    result: the stack painted, each of a set of command lines run to find
//    the deepest point of the main loop while it executes (lowest SP), the
//    deepest line sent again and stopped there, then the gate tick (IRQ 4)
//    or the receive interrupt (IRQ 20) made pending, and at its handler's
//    first instruction the DMA interrupt (IRQ 11), so that both frames sit on
//    the deepest frame of the command path.
const { einschalten } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

function latenz(straps, clkName) {
  const d = einschalten({ freq: 1000, straps });
  const t = new Terminal(d.b);
  d.bis(2.1);
  if (t.frage('STR OFF;*OPC?') !== '1') throw new Error('no reply');
  d.bis(d.s + 0.05);
  const out = [];
  for (const q of ['FETC?', '*IDN?']) {
    const us = [];
    for (let i = 0; i < 24; i++) {
      d.bis(d.s + 0.0139 * (i + 1)); // phases over the gate and the millisecond tick
      const vorher = d.b.uart0.sent.length;
      const item = t.senden(q);
      if (!d.b.runUntil(() => item.endCycle !== null && d.b.uart0.current !== null, { maxCycles: 5e7 })) {
        throw new Error(`no reply to ${q}`);
      }
      if (d.b.uart0.sent.length !== vorher) throw new Error('the line was not free');
      const cyc = d.b.uart0.current.startCycle - item.endCycle;
      us.push({ cyc, us: (cyc * 1e6) / d.clk });
      t.warten(1);
    }
    const c = us.map((x) => x.cyc);
    const u = us.map((x) => x.us);
    const mittel = (a) => a.reduce((s, x) => s + x, 0) / a.length;
    out.push({
      clk: clkName,
      query: q,
      'min us': Math.min(...u).toFixed(1),
      'mean us': mittel(u).toFixed(1),
      'max us': Math.max(...u).toFixed(1),
      'min cycles': Math.round(Math.min(...c)),
      'max cycles': Math.round(Math.max(...c)),
    });
  }
  return { out, bitUs: (d.b.uart0.bitCycles * 1e6) / d.clk };
}

// Thumb BL at address a: its target, or null.
function blZiel(b, a) {
  const h1 = b.read16(a);
  const h2 = b.read16(a + 2);
  if ((h1 & 0xf800) !== 0xf000 || (h2 & 0xd000) !== 0xd000) return null;
  const s = (h1 >> 10) & 1;
  const j1 = (h2 >> 13) & 1;
  const j2 = (h2 >> 11) & 1;
  const i1 = ~(j1 ^ s) & 1;
  const i2 = ~(j2 ^ s) & 1;
  let off = (s << 24) | (i1 << 23) | (i2 << 22) | ((h1 & 0x3ff) << 12) | ((h2 & 0x7ff) << 1);
  if (s) off -= 1 << 25;
  return (a + 4 + off) >>> 0;
}

// The idle test of befehle_bearbeiten (inline in main: load the flag, compare,
// branch past the call of befehle_ausfuehren): its cycles over one gate, and
// the main-loop passes.
function leerlauf() {
  const d = einschalten({ freq: 1000 });
  d.bis(2.1);
  const b = d.b;
  const core = b.mcu.core;
  const lo = b.sym('main');
  const hi = lo + b.symSize('main');
  const ziel = b.sym('befehle_ausfuehren');
  const test = new Set();
  for (let a = lo; a < hi - 2; a += 2) {
    if (blZiel(b, a) === ziel) for (let k = 2; k <= 6; k += 2) test.add(a - k);
  }
  if (test.size === 0) throw new Error('no call of befehle_ausfuehren in main');
  const messung = b.sym('F1_messung');
  const c0 = b.cycles;
  const gate = 333 * 150200;
  let cycles = 0;
  let checks = 0;
  let passes = 0;
  let vorher = b.cycles;
  let pcVorher = b.pc;
  b.runUntil(
    () => {
      const now = b.cycles;
      if (core.IPSR === 0 && test.has(pcVorher)) {
        cycles += now - vorher;
        checks++;
      }
      const pc = b.pc;
      if (pc === messung) passes++;
      vorher = now;
      pcVorher = pc;
      return now - c0 >= gate;
    },
    { maxCycles: 2 * gate },
  );
  return { checks: checks / 3, perCall: (3 * cycles) / checks, passes, pass: gate / passes, share: cycles / gate };
}

const STACK_LO = 0x20041c00;
const STACK_HI = 0x20042000;
const FARBE = 0xa5a5a5a5;
const ZEILEN = [
  'FETC?',
  '*IDN?',
  'SYST:ERR?',
  'SENS:FREQ:GATE:TIME 0.5 S;:FREQ:GATE:TIME?;:FREQ:TIM MAX',
  'DISP:FUNC PER;:STR:CHAN RPM;:RPM:DIV 3;:FORM:UNIT EXP;:FORM:DIG? MAX',
  'CONF:PER;:FETC?;:CONF?;:SYST:ERR:COUN?',
  '*RST;*CLS;*OPC?',
];

// Runs one command line until its reply is out; returns the deepest point
// of the main loop on the way (IPSR 0) and calls `bei(pc, sp)` per step.
function zeileLaufen(d, t, text, bei) {
  const b = d.b;
  const core = b.mcu.core;
  const n = t.antworten().length;
  const item = t.senden(text);
  let tief = { sp: 0xffffffff, pc: 0 };
  b.runUntil(
    () => {
      if (core.IPSR === 0) {
        const sp = core.SP >>> 0;
        if (sp < tief.sp && item.endCycle !== null) tief = { sp, pc: b.pc };
        if (bei) bei(b.pc, sp);
      } else if (bei) bei(b.pc, core.SP >>> 0);
      return t.antworten().length > n;
    },
    { maxCycles: 5e7 },
  );
  return tief;
}

function stapel() {
  const d = einschalten({ freq: 1000 });
  const t = new Terminal(d.b);
  d.bis(2.1);
  const b = d.b;
  // the deepest line
  let best = null;
  for (const z of ZEILEN) {
    const r = zeileLaufen(d, t, z);
    if (!best || r.sp < best.sp) best = { ...r, zeile: z };
    d.bis(d.s + 0.01);
  }
  const out = [];
  for (const irq of [4, 20]) {
    const sp0 = b.mcu.core.SP >>> 0;
    for (let a = STACK_LO; a < sp0 - 64; a += 4) b.write32(a, FARBE);
    const pwm = b.sym('PWM_IRQ_WRAP_IRQHandler');
    const uart = b.sym('UART0_IRQ_IRQHandler');
    const dma = b.sym('DMA_IRQ_0_IRQHandler');
    let schritt = 0;
    zeileLaufen(d, t, best.zeile, (pc, sp) => {
      if (schritt === 0 && b.mcu.core.IPSR === 0 && pc === best.pc && sp === best.sp) {
        schritt = 1;
        b.mcu.setInterrupt(irq, true);
      } else if (schritt === 1 && (pc === pwm || pc === uart)) {
        schritt = 2;
        b.mcu.setInterrupt(irq, false);
        b.mcu.setInterrupt(11, true);
      } else if (schritt === 2 && pc === dma) {
        schritt = 3;
        b.mcu.setInterrupt(11, false);
      }
    });
    let hw = 0;
    for (let a = STACK_LO; a < STACK_HI; a += 4) {
      if (b.read32(a) >>> 0 !== FARBE) {
        hw = STACK_HI - a;
        break;
      }
    }
    out.push({ irq, erreicht: schritt === 3, hw });
    d.bis(d.s + 0.01);
  }
  return { best, tiefe: STACK_HI - best.sp, out, b };
}

function main() {
  const l150 = latenz({}, '150 MHz');
  const l300 = latenz({ 15: 'low' }, '300 MHz');
  console.log('reply latency, last byte in (end of the LF\'s stop bit) to first byte out (start bit):');
  console.table([...l150.out, ...l300.out]);
  console.log(`  (one bit: ${l150.bitUs.toFixed(2)} us; the receive timeout, 32 bit times, takes the last characters of a line`);
  console.log('   that do not fill the FIFO to its 4-character level)');
  const i = leerlauf();
  console.log(`interface idle (150 MHz, 1 kHz, display fitted), one gate of 333 ticks:`);
  console.log(`  befehle_bearbeiten with nothing received (its inline test in main): ${i.perCall.toFixed(1)} cycles per pass, ${Math.round(i.checks)} passes`);
  console.log(`  main-loop passes: ${i.passes}, ${i.pass.toFixed(1)} cycles per pass on average (results included)`);
  console.log(`  share of the gate in that test: ${(100 * i.share).toFixed(2)} % (time the loop would otherwise spend polling)`);
  const st = stapel();
  const fn = (pc) => {
    for (const x of st.b.elf.symbols.values()) {
      if (x.type === 2 && x.size && pc >= (x.value & ~1) && pc < (x.value & ~1) + x.size) return x.name;
    }
    return pc.toString(16);
  };
  console.log(`stack of command processing: deepest main-loop point ${st.tiefe} bytes, in ${fn(st.best.pc)} for "${st.best.zeile}"`);
  for (const o of st.out) {
    const ok = o.erreicht && o.hw <= 768;
    console.log(`GOAL stack high-water <= 768 bytes with IRQ ${o.irq} + IRQ 11 forced there: ${ok ? 'PASS' : 'MISS'} (${o.hw} bytes${o.erreicht ? '' : ', nesting not reached'})`);
  }
}

main();
