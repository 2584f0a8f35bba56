// Both edges of F1 (module pulsbreite_rp2040): positive and negative pulse
// width and duty cycle from the rising edges, time-stamped by state machine
// 3 of PIO0 into F1_steigend_stempel through DMA channel 2, and the falling
// edges of state machine 0 (F1_time_stamp, channel 0).
//
// State machine 3 runs from start-up, started in the same CTRL write as
// 0-2, so that its X counts down in lock-step with that of 0 and a rising
// and a falling stamp are on one time line. Its program is the edge
// program's mirror (the same 4-cycle grid, rises seen where falls are);
// while no function needs it one instruction is swapped for a plain jump
// and it only counts, pushing nothing.
//
// The gate tick takes one pair of the latest rise and fall per tick, when
// an edge has come since the last: with both channels held for a few
// cycles, the stamps and the edge counts. Counts whose difference does not
// fit consecutive edges (a push still in a FIFO) are left out. The pair is
// a high phase (the fall is the later) or a low phase. A gate's result is
// the mean of its pairs with their standard error; a gate of one tick
// (FREQuency:GATE:TIME MIN) gives single pulses.
#pragma once

#include <cstdint>

#include "f_zaehler.h"

extern volatile uint32_t F1_steigend_stempel;       // the last rising-edge stamp (DMA channel 2)
extern volatile uint32_t F1_steigend_nachladungen;  // count reloads of channel 2

// From init_PIO0: the program at instructions 17-22, state machine 3 aimed
// at its start, channel 2 armed. Started by the caller's CTRL write.
void init_steigend();
// Rising-edge stamps on or off (the pairs of the gate under way restart).
void steigend_schalten(bool ein);
// Once per gate tick (PWM_IRQ_WRAP_IRQHandler), runs from RAM.
void pulsbreite_torimpuls();
// The reload of channel 2 (DMA_IRQ_0_IRQHandler), runs from RAM.
void steigend_nachladen();

// The pairs of one gate, as the gate tick adds them: count, the first
// width (capture ticks) and the sums of the others' offsets from it.
struct breiten_summe {
  uint32_t n;
  uint32_t erste;
  int64_t summe;     // sum of (width - erste)
  uint64_t quadrat;  // sum of (width - erste)^2
};
struct breiten_tor {
  breiten_summe hoch;  // high phases (positive width)
  breiten_summe tief;  // low phases
};
void breite_nehmen(breiten_summe &s, uint32_t breite);

// A function's value of one gate (pulse width in s, duty cycle as a ratio)
// from its pairs, for a mean period of `periode` capture ticks and `k`
// capture ticks per second. false: no pair in the gate.
struct breiten_wert {
  double wert;
  double unsicherheit;  // standard uncertainty, in the value's unit
};
bool breiten_auswerten(const breiten_tor &t, uint8_t funktion, double periode, double k, breiten_wert *w);

// The table's evaluation of the three functions (INC/messfunktion.h):
// takes the gate's pairs; over range also when state machine 3 stalled.
bool pulsbreite_auswerten(messergebnis &e, double periode);
