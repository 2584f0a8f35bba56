// Over-range of the edge capture: phases too short for it, lost edges.
#pragma once

#include <cstdint>

// Starts the phase watch, state machine 2 of PIO0 on the F1 input (program
// at instruction addresses 6-16): it sets PIO IRQ flag 0 whenever a high or
// low phase lasts fewer than four system cycles, the shortest the edge
// program is sure to see. Loads and aims it; the machine is started with the
// edge state machine (CTRL_SM2_ENABLE in the same CTRL write).
void init_phasenwaechter();

// A new baseline: what happened before it marks no gate.
void ueberlauf_neue_basis();

// Whether the phase watch has flagged a short phase since its flag was last
// cleared (reads only; runs from RAM, for the gate tick).
bool ueberlauf_kurz_gesehen();

// Whether an edge may have been lost since the last call (a phase too short
// for the capture, a stalled edge machine); reads and clears both flags.
// Runs from RAM, for the gate tick (totalize owns the flags then).
bool ueberlauf_verlust_nehmen();

// Whether the gate just read (`ereignisse` edges in `zeit` capture ticks) is
// over-range; reads and clears the flags it uses. Call once per evaluation,
// right after the capture was read.
bool gate_ueberlauf(uint32_t ereignisse, uint64_t zeit);
