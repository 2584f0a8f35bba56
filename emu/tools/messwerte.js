'use strict';
// Measurement script (not a test): figures of the real image on the emulated
// board, in exact emulated processor cycles, with PASS/MISS against the goals.
//   node emu/tools/messwerte.js        (FW_ELF selects the image)
//
// 1. Cycles per accepted result with a 1 kHz input and the display fitted,
//    split by the function being run (entry symbol up to its return):
//    evaluation (F1_messung from get_time_count on, minus the calls below),
//    texts (wandel_Fx, Fx_str_mittig), serial (sende_str0), display
//    (lcd_messwert_zeile1/2), and in the display the status reads that
//    returned busy. Interrupt handlers run meanwhile are counted apart.
// 2. Stack high-water of the 1 KB stack block: painted at main() entry; one
//    result is run to find its deepest point (lowest SP), the next one is
//    stopped there, the gate tick (IRQ 4) is made pending and, when its
//    handler starts, the DMA interrupt (IRQ 11) too, so both frames sit on
//    top of the deepest main-loop frame.
// 3. Speed of the emulated board in simulated cycles per wall second, plain
//    and with skipIdle.
// rp2040js charges no cycles for exception entry and return (silicon: about
// 15 each); interrupt figures below are without them.
const path = require('path');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Lcd } = require('../lib/lcd');
const { Messblock, gruppiert } = require('./messblock');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const STACK_LO = 0x20041c00;
const STACK_HI = 0x20042000;
const PAINT = 0xa5a5a5a5;
const BUSY = 0x80;
const GATE_TICKS = 333;
const TICK_CYCLES = 150200; // PWM slice 0 period at 150 MHz (TOP 1501, divider 100)
const GATE_CYCLES = GATE_TICKS * TICK_CYCLES;

function pf(ok) {
  return ok ? 'PASS' : 'MISS';
}

// Board with PIO model, display and a 1 kHz input, stopped with the capture
// running. The stack block is painted at main() entry.
function bench({ skipIdle = false, paint = false } = {}) {
  const b = new Board({ elf: FW_ELF, skipIdle });
  const pio = new PioModel(b, { lazy: true });
  b.boot({ throwOnError: true });
  if (!b.runUntilPc('main', { maxCycles: 1e6 })) throw new Error('main not reached');
  const core = b.mcu.core;
  if (paint) {
    const sp = core.SP >>> 0;
    for (let a = STACK_LO; a < sp; a += 4) b.write32(a, PAINT);
  }
  const lcd = new Lcd(b);
  if (!b.runUntil(() => b.mcu.pio[0].machines[0].enabled, { maxCycles: 2e8 })) throw new Error('PIO not started');
  const sig = new SignalSource(b, pio);
  sig.square({ freq: 1000, clk: b.clkSys, from: b.cycles + 100 });
  return { b, pio, lcd, sig, core };
}

function highWater(b) {
  for (let a = STACK_LO; a < STACK_HI; a += 4) {
    if (b.read32(a) >>> 0 !== PAINT) return STACK_HI - a;
  }
  return 0;
}

// Runs the main loop up to the next evaluation (entry of get_time_count) and
// then instruction by instruction until F1_messung is back in main. `step` is
// called after each instruction with the cycles it took. Returns true if the
// call accepted a result (stored led_count).
function walkEvaluation(m, step) {
  const { b, core } = m;
  const mainLo = b.sym('main');
  const mainHi = mainLo + b.symSize('main');
  if (!b.runUntilPc('get_time_count', { maxCycles: 1e9 })) throw new Error('no evaluation');
  const ledCount = b.sym('led_count');
  let accepted = false;
  const off = b.addAccessHook(ledCount, ledCount + 4, (a, w) => {
    if (w && core.IPSR === 0) accepted = true;
  });
  let last = b.cycles;
  const done = () => {
    const now = b.cycles;
    const pc = (core.PC & ~1) >>> 0; // rp2040js keeps the Thumb bit of a vector in the PC
    const r = step(now - last, pc);
    last = now;
    return r === true || (core.IPSR === 0 && pc >= mainLo && pc < mainHi);
  };
  if (!b.runUntil(done, { maxCycles: 2e8 })) throw new Error('evaluation did not return');
  off();
  return accepted;
}

// Cycle split of one accepted result; also its deepest point.
function resultCycles(m) {
  const { b, core } = m;
  const cats = new Map([
    ['wandel_Fx', 'texts'],
    ['Fx_str_mittig', 'texts'],
    ['sende_str0', 'serial'],
    ['lcd_messwert_zeile1', 'display'],
    ['lcd_messwert_zeile2', 'display'],
    ['lcd_zeile1', 'display'],
    ['lcd_zeile2', 'display'],
  ]);
  const entry = new Map([...cats].map(([n, c]) => [b.sym(n), c]));
  const statusPc = b.sym('lcd_status');
  for (;;) {
    const sum = { evaluation: 0, texts: 0, serial: 0, display: 0, busy: 0, interrupts: 0 };
    let busyReads = 0;
    let reads = 0;
    const stack = []; // { cat, ret, sp, acc }
    let deep = { sp: 0xffffffff, pc: 0 };
    let calls = { texts: 0, serial: 0, display: 0 };
    const ok = walkEvaluation(m, (dc, pc) => {
      // the instruction just run belongs to the innermost open range
      if (core.IPSR !== 0) {
        sum.interrupts += dc;
        return false;
      }
      const top = stack[stack.length - 1];
      if (top && top.cat === 'status') top.acc += dc;
      else sum[top ? top.cat : 'evaluation'] += dc;
      const sp = core.SP >>> 0;
      if (sp < deep.sp) deep = { sp, pc, cycle: b.cycles };
      if (top && pc === top.ret && sp >= top.sp) {
        stack.pop();
        if (top.cat === 'status') {
          reads++;
          const busy = (core.registers[0] & BUSY) !== 0;
          if (busy) busyReads++;
          sum[busy ? 'busy' : 'display'] += top.acc;
        }
      }
      const c = entry.get(pc);
      if (c) {
        calls[c]++;
        stack.push({ cat: c, ret: (core.LR & ~1) >>> 0, sp });
      } else if (pc === statusPc && top && top.cat === 'display') {
        stack.push({ cat: 'status', ret: (core.LR & ~1) >>> 0, sp, acc: 0 });
      }
      return false;
    });
    if (ok) return { sum, reads, busyReads, deep, calls };
  }
}

// Next accepted result stopped at the deepest point found before; both
// interrupts forced on top of it. Returns what was seen.
function forcedNesting(m, deep) {
  const { b, core } = m;
  for (let tries = 0; tries < 5; tries++) {
    let fired = null;
    const pwm = b.sym('PWM_IRQ_WRAP_IRQHandler');
    const dma = b.sym('DMA_IRQ_0_IRQHandler');
    let sawDma = false;
    let minSp = 0xffffffff;
    const ok = walkEvaluation(m, (dc, pc) => {
      const sp = core.SP >>> 0;
      if (sp < minSp) minSp = sp;
      if (!fired && core.IPSR === 0 && pc === deep.pc && sp === deep.sp) {
        fired = { sp, cycle: b.cycles };
        b.mcu.setInterrupt(4, true);
      } else if (fired && pc === pwm && !fired.inPwm) {
        fired.inPwm = sp;
        b.mcu.setInterrupt(4, false); // pended by software: taken once (the handler finds no wrap flag)
        b.mcu.setInterrupt(11, true);
      } else if (fired && pc === dma && !sawDma) {
        sawDma = true;
        fired.inDma = sp;
        b.mcu.setInterrupt(11, false);
      }
      return false;
    });
    if (ok && fired) return { fired, sawDma, minSp };
  }
  throw new Error('deepest point not met again');
}

function speed(skipIdle) {
  const m = bench({ skipIdle });
  const c0 = m.b.cycles;
  const t0 = process.hrtime.bigint();
  m.b.runMs(300);
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  return { cps: (m.b.cycles - c0) / s, cycles: m.b.cycles - c0, s, stats: m.b.leerlauf && m.b.leerlauf.stats };
}

function main() {
  const m = bench({ paint: true });
  const { b } = m;
  // past the start phase, so that the display lines are written
  if (!b.runUntil(() => b.read8('ausgabe_sperre') === 0, { maxCycles: 1e9 })) throw new Error('start phase');
  b.runMs(1);
  const r = resultCycles(m);
  const s = r.sum;
  const own = s.evaluation + s.texts + s.serial + s.display + s.busy;
  const k = (x) => `${x} (${((100 * x) / GATE_CYCLES).toFixed(3)} % of a gate)`;
  console.log(`cycles per accepted result (1 kHz, F and P display, 16x2 fitted, 150 MHz; gate ${GATE_TICKS} x ${TICK_CYCLES} = ${GATE_CYCLES} cycles):`);
  console.log(`  evaluation (get_time_count, doubles, glue)   ${k(s.evaluation)}`);
  console.log(`  texts (wandel_Fx, Fx_str_mittig)           ${k(s.texts)}`);
  console.log(`  serial line (sende_str0)                   ${k(s.serial)}`);
  console.log(`  display writes without busy waiting        ${k(s.display)}`);
  console.log(`  display busy-flag wait (${r.busyReads} of ${r.reads} status reads busy) ${k(s.busy)}`);
  console.log(`  total processor time                       ${k(own)}`);
  console.log(`  without the busy-flag wait                 ${k(own - s.busy)}`);
  console.log(`  interrupt handlers meanwhile (not counted above, entry/exit 0 cycles in rp2040js) ${s.interrupts}`);
  console.log(`GOAL processor time per accepted result <= 1 % of a gate: ${pf(own <= GATE_CYCLES / 100)} (${((100 * own) / GATE_CYCLES).toFixed(3)} %)`);

  const deepDepth = STACK_HI - r.deep.sp;
  const n = forcedNesting(m, r.deep);
  const hw = highWater(b);
  const at = (pc) => {
    let best = null;
    for (const x of b.elf.symbols.values()) {
      if (x.type === 2 && x.size && pc >= (x.value & ~1) && pc < (x.value & ~1) + x.size) best = x.name;
    }
    return best || pc.toString(16);
  };
  console.log(`stack: deepest point of a result at SP 0x${r.deep.sp.toString(16)} (${deepDepth} bytes used) in ${at(r.deep.pc)}`);
  console.log(`  forced there: IRQ 4 entered with SP 0x${(n.fired.inPwm || 0).toString(16)}, IRQ 11 ${n.sawDma ? `entered with SP 0x${n.fired.inDma.toString(16)}` : 'NOT entered'}; lowest SP 0x${n.minSp.toString(16)}`);
  console.log(`  high-water of the painted block: ${hw} of 1024 bytes (paint at main() entry)`);
  console.log(`GOAL stack high-water <= 768 bytes: ${pf(hw <= 768 && n.sawDma)} (${hw})`);

  const speeds = [];
  for (const idle of process.env.DBG ? [] : [false, true]) {
    const v = speed(idle);
    speeds.push(v);
    console.log(`emulated board speed${idle ? ' (skipIdle)' : ''}: ${(v.cps / 1e6).toFixed(1)} M simulated cycles/s (${v.cycles} cycles in ${v.s.toFixed(2)} s, 1 kHz input, display fitted${v.stats ? `; ${v.stats.skips} jumps over ${v.stats.skippedCycles} cycles` : ''})`);
  }

  const c = (x) => `${gruppiert(x)} cycles`;
  const blk = new Messblock('board');
  blk.row('evaluation (get_time_count, doubles)', c(s.evaluation));
  blk.row('texts (wandel_Fx, Fx_str_mittig)', c(s.texts));
  blk.row('serial line (sende_str0)', c(s.serial));
  blk.row('display writes without busy wait', c(s.display));
  blk.row(`display busy-flag wait (${r.busyReads} of ${r.reads} status reads busy)`, c(s.busy));
  blk.row(
    'processor time per accepted result',
    `${c(own)}, ${((100 * own) / GATE_CYCLES).toFixed(3)} % of a gate (${((100 * (own - s.busy)) / GATE_CYCLES).toFixed(3)} % without the busy wait)`,
    `≤ 1 %: ${pf(own <= GATE_CYCLES / 100)}`,
  );
  blk.row(
    `stack high-water, forced IRQ 4 + IRQ 11 at the deepest point (in \`${at(r.deep.pc)}\`, ${deepDepth} bytes)`,
    `${hw} of 1024 bytes`,
    `≤ 768: ${pf(hw <= 768 && n.sawDma)}`,
  );
  if (speeds.length) {
    const mcs = (v) => `${(v.cps / 1e6).toFixed(1)} M cycles/s`;
    blk.row(
      'emulated board speed (first 300 ms after the capture starts, 1 kHz input, display fitted)',
      `${mcs(speeds[0])} plain; ${mcs(speeds[1])} with skipIdle (${speeds[1].stats ? speeds[1].stats.skips : 0} passes skipped)`,
    );
  }
  blk.write();
}

main();
