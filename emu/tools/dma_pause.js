'use strict';
// Measurement script (not a test): how long DMA channel 0 is paused inside
// get_time_count, and how long it stands idle from its completion to the
// re-trigger in DMA_IRQ_0_IRQHandler, in emulated processor cycles. Input
// 18.75 MHz at 150 MHz (an edge every 8 cycles, the joined FIFO holds 8: the
// gaps must stay well below 64 cycles). Exception entry costs no cycles in the
// emulator; on silicon add about 15 to the completion-to-retrigger figure.
//   node emu/tools/dma_pause.js        (FW_ELF selects the image)
const { startBench } = require('../lib/messprobe');

const m = startBench({ settings: { F1_messzeit: 2 } });
const { b, pio, sig, clk } = m;
const core = b.mcu.core;
const ch = b.mcu.dma.channels[0];
const CTRL = 0x5000000c;
const pausen = [];
const luecken = [];
let pauseAb = null;
let fertigAb = null;

b.addAccessHook(0x50000000, 0x50001000, (addr, write) => {
  if (!write || (addr & 0xfff) !== (CTRL & 0xfff)) return;
  const alias = addr & 0x3000;
  if (core.IPSR === 0 && alias === 0x3000) pauseAb = b.cycles;
  else if (core.IPSR === 0 && alias === 0x2000 && pauseAb !== null) {
    pausen.push(b.cycles - pauseAb);
    pauseAb = null;
  } else if (core.IPSR === 16 + 11 && alias === 0x2000 && fertigAb !== null) {
    luecken.push(b.cycles - fertigAb);
    fertigAb = null;
  }
});
// completion: the push that takes the count to 0, at the state machine's cycle
const moved = pio._moved.bind(pio);
pio._moved = (sm) => {
  moved(sm);
  if (ch.transCount === 0 && fertigAb === null && !(ch.ctrl & (1 << 24))) fertigAb = pio.now;
};

sig.square({ freq: 18.75e6, clk, from: b.cycles + 100 });
for (let i = 0; i < 10; i++) {
  b.runUntilPc('get_time_count', { maxCycles: 1e7 });
  ch.transCount = 50 + 7 * i; // count runs out a few hundred cycles later
  b.runCycles(3000);
}
b.runMs(5);
const stat = (a) => `min ${Math.min(...a)}, max ${Math.max(...a)}, n ${a.length}`;
console.log(`DMA channel 0 paused in get_time_count (cycles): ${stat(pausen)}`);
console.log(`completion to re-trigger in DMA_IRQ_0_IRQHandler (cycles): ${stat(luecken)}`);
console.log(`state machine stalled on a full FIFO: ${b.mcu.pio[0].fdebug & 1 ? 'yes' : 'no'}`);
