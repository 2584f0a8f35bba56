// Time base correction: a 1PPS input on GPIO3 time-stamped in the same
// capture ticks as F1, a least-squares fit over a sliding window of its
// pulses, calibration against a known frequency on F1, and a correction set
// by hand. The active correction scales every result by (1 + ppb * 1e-9), on
// top of the trim potentiometer's.
#pragma once

#include <cstdint>

enum referenz_zustand : uint8_t {
  REF_KEIN_PPS = 0,     // no fitting 1PPS pulse for PPS_WEG_MS (or never)
  REF_RASTET = 1,       // pulses fit, window still short (or its correction refused)
  REF_EINGERASTET = 2,  // window long enough: its correction is applied at every pulse
};

enum referenz_quelle : uint8_t {
  REF_QUELLE_KEINE = 0,
  REF_QUELLE_PPS = 1,          // measured from the 1PPS (held when it goes away)
  REF_QUELLE_KALIBRIERT = 2,   // calibration against a known frequency on F1
  REF_QUELLE_GESETZT = 3,      // set by command
  REF_QUELLE_GESPEICHERT = 4,  // loaded from flash at power-on
};

// Why a correction by hand or a calibration was not taken.
enum referenz_antwort : uint8_t {
  REF_OK = 0,
  REF_AUSSER_BEREICH = 1,  // beyond +-200 ppm, no number, or an argument out of range
  REF_PPS_GERASTET = 2,    // the 1PPS is locked: it decides
  REF_KEIN_SIGNAL = 3,     // no result on F1 (or an over-range one) to calibrate against
};

// Outcome of the last calibration.
enum referenz_kal_ausgang : uint8_t {
  KAL_KEINE = 0,        // none since power-on
  KAL_LAEUFT = 1,       // taking results
  KAL_FERTIG = 2,       // its correction applied
  KAL_BEREICH = 3,      // its correction would lie beyond +-200 ppm: refused
  KAL_ABGEBROCHEN = 4,  // the measurement restarted (no signal) or a gate was over-range
  KAL_GERASTET = 5,     // the 1PPS locked meanwhile: it decides
};

constexpr double REF_GRENZE_PPB = 200000.0;  // corrections beyond +-200 ppm are refused
constexpr uint32_t REF_FENSTER_MAX = 64;     // seconds in the fit window
constexpr uint32_t REF_FENSTER_RAST = 8;     // pulses in the window for the locked state

// written by DMA channel 1: the capture tick of the last 1PPS rising edge
extern volatile uint32_t PPS_time_stamp;

// the saved setting: the correction in ppb, 0 for none; results are scaled
// by (1 + ref_korrektur_ppb * 1e-9) whenever it is not 0
extern double ref_korrektur_ppb;
extern double ref_unsicherheit_ppb;  // standard uncertainty of the correction (0: set by hand)
extern uint8_t ref_quelle;           // referenz_quelle of the active correction
extern uint8_t ref_zustand;          // referenz_zustand of the 1PPS
extern uint8_t ref_fenster;          // 1PPS pulses in the fit window
extern uint8_t ref_fehler;           // 1: the last correction found was refused (beyond +-200 ppm)
extern uint32_t ref_verworfen;       // 1PPS pulses rejected, since power-on
extern uint32_t ref_kal_rest;        // results the running calibration still waits for (0: none)
extern double ref_kal_frequenz;      // the frequency it takes them as (Hz)
extern uint8_t ref_kal_ausgang;      // referenz_kal_ausgang of the last calibration

// Pad and GPIO3, state machine 1 and DMA channel 1; called by init_PIO0
// before the write of CTRL that starts both state machines. Takes the saved
// correction (refused when beyond +-200 ppm).
void init_referenz();
// One pass: takes a new 1PPS pulse from DMA channel 1, watches for its loss,
// updates display lines 3 and 4 of a 20x4 display. Polled from the main loop.
void referenz_bearbeiten();
// Evaluation of one 1PPS pulse (capture tick, ms_takte when it was seen).
void pps_auswerten(uint32_t stempel, uint32_t jetzt_ms);
// Called with every accepted result in F1_ergebnis: a running calibration
// takes it, then the active correction is applied.
void referenz_anwenden();
// Sets the correction by hand; 0 switches it off. Refused (nothing changed)
// beyond +-200 ppm, for not-a-number, and while the 1PPS is locked.
referenz_antwort referenz_setzen_ppb(double ppb);
// Calibration: the next `anzahl` results are taken as `frequenz` (Hz); their
// mean gives the correction. Refused (nothing started, a running one goes on)
// for a frequency not above 0, anzahl 0, while the 1PPS is locked, without a
// result since the measurement (re)started, and when the latest result would
// already need a correction beyond +-200 ppm. A calibration that fails later
// (see referenz_kal_ausgang) queues its error for SYSTem:ERRor? and leaves the
// correction as it was.
referenz_antwort referenz_kalibrieren(double frequenz, uint32_t anzahl);
// After the settings were loaded (*RCL): the loaded correction becomes the
// saved one, unless the 1PPS is locked, which keeps `vorher`, its own.
void referenz_geladen(double vorher);
// Display lines 3 and 4 of a 20x4 display: correction and 1PPS state, only
// while a 1PPS or a correction is active (a 16x2 is never written).
void referenz_anzeigen();
// Lines 3 and 4 of a 20x4 display are the time base's (while a 1PPS or a correction is active).
bool referenz_zeigt();
