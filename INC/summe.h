// Totalize (module summe_rp2040): the count of F1's falling edges, exact to
// the last edge up to the input limit, in 64 bits: the edges DMA channel 0
// has moved (its transfer count and reloads), read once per gate tick.
//
//   TOTalize:CONTinuous  from the configuration on; TOTalize:STOP holds the
//                        count, TOTalize:STARt starts it again from zero
//   TOTalize:TIMed <s>   the edges of each gate of <s> seconds (gate ticks,
//                        [SENSe:]TOTalize:GATE:TIME), gates back to back:
//                        every edge falls in exactly one of them
//
// A continuous count is reported once per FREQuency:GATE:TIME, a timed one
// at the end of each of its gates. Over range (no number) when an edge may
// have been lost: a phase too short for the capture (the phase watch) or a
// stalled edge machine (its FIFO full).
#pragma once

#include <cstdint>

#include "befehle.h"
#include "f_zaehler.h"

extern uint32_t summe_torzeit;  // gate ticks of TOTalize:TIMed (setting)

// Once per gate tick (PWM_IRQ_WRAP_IRQHandler), runs from RAM.
void summe_torimpuls();
// Counting on for a totalize function (from zero), off for the others: at
// every (re)start of the measurement.
void summe_schalten(bool ein);
// From F1_messung while a totalize function is set, in place of the
// frequency gate: a result when one is due.
void summe_durchlauf();

// 64-bit sum of 32-bit count steps: the count read now and the one before
// (both counting down), with the sum so far.
uint64_t summe_fortschreiben(uint64_t summe, uint32_t vorher, uint32_t jetzt);

// CONFigure/MEASure parameter of TOTalize:TIMed: the gate in seconds.
bool summe_torzeit_parameter(const char *p);

// handlers
void summe_start(const befehl_aufruf &a);
void summe_stop(const befehl_aufruf &a);
