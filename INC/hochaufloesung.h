// High-resolution evaluation (F1_methode 1): the frequency of a gate as the
// least-squares slope through every edge of it, with its standard
// uncertainty, from sums the DMA sniffer forms in hardware.
//
// The sniffer adds every time stamp DMA channel 0 moves. The gate tick takes
// the triple (edge count, last time stamp, sum) once per tick; two triples
// give the number of edges between them and the exact sum of their times, so
// every edge enters the fit at no processor cost per edge. The blocks of one
// gate are added up in HR_GRUPPEN groups; the fit runs through the group
// means, weighted by their edges.
#pragma once

#include <cstdint>

extern int8_t F1_methode;       // 0: two time stamps (first and last edge), 1: least squares
extern double F1_unsicherheit;  // standard uncertainty of the last result, Hz (0 with F1_methode 0)
// Span of the last accepted result in capture ticks when two time stamps gave
// it; 0 when least squares gave it (its uncertainty is F1_unsicherheit).
extern uint32_t F1_zwei_stempel_dauer;

constexpr int HR_GRUPPEN = 16;

// One gate as the gate tick has summed it. Times are capture ticks after
// the gate's first edge (the last edge before the gate began, index 0);
// group g holds the edges of the gate ticks g * F1_messzeit / HR_GRUPPEN on.
struct HrTor {
  uint32_t n[HR_GRUPPEN];      // edges per group
  uint64_t summe[HR_GRUPPEN];  // sum of their times
  uint32_t kanten;             // edges in the gate (the first not counted)
  uint32_t start_stempel;      // time stamp and edge count at the first edge
  uint32_t start_zahl;
  uint32_t end_stempel;  // the same at the last edge
  uint32_t end_zahl;
};

// Fit result in capture ticks per period; dof: points of the fit minus two
struct HrAnpassung {
  double periode;
  double unsicherheit;
  int punkte;
};

// Two gates: one filled by the gate tick, one handed to the main loop.
extern HrTor hr_tore[2];
extern volatile uint8_t hr_zustand;  // HR_FREI, HR_BEREIT (closed, waiting), HR_IN_ARBEIT
constexpr uint8_t HR_FREI = 0;
constexpr uint8_t HR_BEREIT = 1;
constexpr uint8_t HR_IN_ARBEIT = 2;

// Sum of the times of the n stamps of a block after the stamp `vorher`, in
// ticks after it, exact: the sniffer gives the sum of the stamps modulo
// 2^32, and the true sum lies within 2^31 of what evenly spread edges up to
// `stempel` would give.
uint64_t hr_blocksumme(uint32_t n, uint32_t vorher, uint32_t stempel, uint32_t summe_diff);

// Least-squares period of a gate and its standard uncertainty; with fewer
// than four points the two-stamp period and its quantisation uncertainty.
HrAnpassung hr_anpassung(const HrTor &tor);

// Significant digits that a relative standard uncertainty supports: the
// last digit's unit is not smaller than it, whatever the leading digit.
uint8_t hr_stellen(double relativ);

void hr_start();  // sniffer on, the gate sums restart at the next tick
// After F1_methode was set at run time (a command, *RST, *RCL): a change
// takes effect at once, with a fresh start of the gate, so that no result
// mixes the methods; the same value changes nothing.
void hr_methode_anwenden();
// Relative standard uncertainty of the last accepted result: the fit's with
// least squares, 1/sqrt(6) tick over the span with two time stamps (the
// quantisation of the first and the last edge).
double hr_relative_unsicherheit();
void hr_torimpuls();   // once per gate tick, from PWM_IRQ_WRAP_IRQHandler
bool hr_tor_bereit();  // a closed gate waits for the main loop
// The closed gate's first and last edge; a baseline gate (no result yet)
// is released at once.
void hr_tor_paar(uint32_t *start_zeit, uint32_t *start_ereignis, uint32_t *end_zeit, uint32_t *end_ereignis);
// Frequency of the closed gate for `k` capture ticks per second; sets
// F1_unsicherheit and the digits to show, and releases the gate.
double hr_ergebnis(double k, uint8_t *stellen);
