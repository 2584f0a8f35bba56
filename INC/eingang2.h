// Second input F2 (module eingang2_rp2040): its edge capture on PIO1, the
// frequency and period of F2, the ratio F1/F2, the time interval from an F1
// edge to the next F2 edge and the phase of F2 against F1.
//
// PIO1 state machine 0 runs F1's edge program on GPIO4 (X counts down once
// per capture tick, a falling edge pushes X), DMA channel 3 moves each time
// stamp into F2_time_stamp. State machine 1 runs, depending on the function,
// the phase watch of F2 (short phases: over range) or the interval program:
// it waits for the start edge on F1, counts two cycles per pass until the
// next stop edge on F2 and pushes the count; DMA channel 4 moves N of them
// into a buffer. Start and stop are seen by one state machine through the
// same input synchronisers, so the interval needs no time base shared
// between the two PIO blocks.
//
// Nothing of it runs until a function of F2 is chosen: an open GPIO4 and
// the default settings leave the counter as it was.
#pragma once

#include <cstdint>

#include "f_zaehler.h"

constexpr uint32_t F2_PIN = 4;

// What the second input's part measures, from the measurement function
// under way (INC/messfunktion.h).
enum f2_art : uint8_t {
  F2_AUS = 0,          // nothing: PIO1 not started
  F2_FREQUENZ = 1,     // frequency of F2, Hz
  F2_PERIODE = 2,      // period of F2, s
  F2_VERHAELTNIS = 3,  // F1 / F2 in the same window
  F2_INTERVALL = 4,    // time from an F1 edge to the next F2 edge, s
  F2_PHASE = 5,        // that time as degrees of F1's period
};

// settings
extern uint8_t F2_flanke_start;       // interval start on F1: 0 falling, 1 rising (INPut:SLOPe)
extern uint8_t F2_flanke_stop;        // interval stop on F2: 0 falling, 1 rising (INPut2:SLOPe)
extern uint32_t F2_intervall_anzahl;  // intervals averaged per result (1: single-shot)
constexpr uint32_t F2_INTERVALLE_MAX = 1000;

// state; F2_time_stamp is written by DMA at any moment
extern volatile uint32_t F2_time_stamp;
extern volatile uint32_t F2_nachladungen;  // count reloads of channel 3

// Results go out as any other (ergebnis_melden, with their function); no
// signal on F2 for the timeout, or a stop edge that never came, ends the
// readings under way (messung_neustart) and shows the labels again.

enum mess_funktion_nr : uint8_t;
// At each (re)start of the measurement with function f: PIO1 started the
// first time a function of F2 is chosen, state machine 1 loaded for it (the
// watch or the interval program); another function stops the interval
// program. Before any function of F2 it does nothing.
void eingang2_schalten(mess_funktion_nr f);

// One pass of the measurement cycle while a function of F2 is set (its
// entry's gate of its own): evaluates what is due.
void F2_messung();

// Count reload of channel 3 (vector table).
extern "C" void DMA_IRQ_1_IRQHandler();
