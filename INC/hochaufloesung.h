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

constexpr int HR_GRUPPEN = 16;

// Standard uncertainty of a two-stamp time, first to last edge, in capture
// ticks: each stamp is up to a tick late, and for an input locked to the
// tick the two errors do not average out: the difference lies anywhere in
// (-1, 1) tick, 1/sqrt(3) as a uniform spread.
constexpr double HR_ZWEI_STEMPEL_TICKS = 0.57735026918962576;

// One gate as the gate tick has summed it. Times are capture ticks after
// the gate's first edge (the last edge before the gate began, index 0);
// group g holds the edges of the gate ticks g * F1_messzeit / HR_GRUPPEN on.
// Besides the groups every block (the edges between two readings) is added
// with a weight w(u) = u (1 - u) (2u - 1) of its place u in the gate: the
// sums of w x the times, w x the indices and w x the edges give the slope
// whose weighting falls smoothly to zero at both ends of the gate (see
// hr_anpassung). The first two are kept as two sums each, of the low and of
// the high 32 bits of the block's sum, so that none can overflow.
struct HrTor {
  uint32_t n[HR_GRUPPEN];      // edges per group
  uint64_t summe[HR_GRUPPEN];  // sum of their times
  int64_t gew_zeit[2];         // sum of w x (block's sum of times): its low, its high 32 bits
  int64_t gew_index[2];        // the same with the block's sum of indices
  int64_t gew_kanten;          // sum of w x edges
  uint32_t kanten;             // edges in the gate (the first not counted)
  uint32_t start_stempel;      // time stamp, edge count and gate tick at the first edge
  uint32_t start_zahl;
  uint32_t start_takt;
  uint32_t end_stempel;  // the same at the last edge
  uint32_t end_zahl;
  uint32_t end_takt;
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

// Adds a block of n edges (n > 0) whose times sum to `summe`, lying at
// u / 65536 of the gate (its middle; 0..65536), to group g of the gate.
void hr_block(HrTor &tor, int g, uint32_t n, uint64_t summe, uint32_t u);

// Period of a gate (weighted slope through every edge) and its standard
// uncertainty; with fewer than four points the two-stamp period and its
// quantisation uncertainty.
HrAnpassung hr_anpassung(const HrTor &tor);

// Significant digits that a relative standard uncertainty supports: the
// last digit's unit is not smaller than it, whatever the leading digit.
uint8_t hr_stellen(double relativ);

// Relative standard uncertainty of a value x (> 0) read back as a text of
// `stellen` significant digits whose own is `relativ`: the rounding to the
// last digit (up to half its unit, evenly spread: unit / sqrt(12)) combined
// with it, so that the stated uncertainty is that of what a user reads.
double hr_gelesen_relativ(double relativ, double x, uint8_t stellen);

void hr_start();  // sniffer on, the gate sums restart at the next tick
// After F1_methode was set at run time (a command, *RST, *RCL): a change
// takes effect at once, with a fresh start of the gate, so that no result
// mixes the methods; the same value changes nothing.
void hr_methode_anwenden();
void hr_torimpuls();   // once per gate tick, from PWM_IRQ_WRAP_IRQHandler
bool hr_tor_bereit();  // a closed gate waits for the main loop
// The closed gate's first and last edge; a baseline gate (no result yet)
// is released at once.
void hr_tor_paar(uint32_t *start_zeit, uint32_t *start_ereignis, uint32_t *start_takt, uint32_t *end_zeit,
                 uint32_t *end_ereignis, uint32_t *end_takt);
// After F1_messzeit was set at run time: the next gate takes the new
// length; the gate under way finishes with the one it began with.
void hr_torzeit_anwenden();
// Releases the closed gate without a fit (a gate too long for it).
void hr_tor_freigeben();
// Frequency of the closed gate for `k` capture ticks per second; sets
// F1_unsicherheit and the digits its uncertainty supports, and releases the
// gate.
double hr_ergebnis(double k, uint8_t *stellen);
