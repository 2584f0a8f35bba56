// Statistics of the readings (module statistik_rp2040): CALCulate:AVERage.
//
// While CALCulate:AVERage:STATe is ON every reading the trigger system takes
// (an over-range one apart) goes into the statistics, until
// CALCulate:AVERage:COUNt readings are in; then they hold until
// CALCulate:AVERage:CLEar or the state is switched on again. Kept are the
// count, the sums of the readings' offsets from the first one and of their
// squares (exact enough for 15 digits: the offsets are small), minimum,
// maximum, and the sum of squared differences of consecutive readings for
// the Allan deviation at the gate time (a restart of the measurement breaks
// the chain: the difference across it is left out).
//
// On a 20x4 display lines 3 and 4 show mean and standard deviation while
// statistics are on, unless the time base lines (1PPS, correction) are
// shown there: those keep their place.
#pragma once

#include <cstdint>

#include "befehle.h"
#include "f_zaehler.h"

constexpr uint32_t STAT_ANZAHL_MIN = 2;
constexpr uint32_t STAT_ANZAHL_MAX = 1000000;
constexpr uint32_t STAT_ANZAHL_VORGABE = 100;

extern uint8_t stat_an;       // CALCulate:AVERage:STATe
extern uint32_t stat_anzahl;  // CALCulate:AVERage:COUNt

// One reading, from the trigger system: a frequency (WANDEL_F, Hz) or
// another function's value of that kind (INC/messfunktion.h), which the
// display lines show it as. A change of function empties the statistics.
void statistik_nehmen(double f, anzeige art);
// The measurement restarted: the next reading starts a new chain of differences.
void statistik_unterbrechen();
// Empties the statistics (CLEar, the state switched on, *RST).
void statistik_leeren();
// After CALCulate:AVERage:STATe was set: on empties them, off blanks the display lines.
void stat_an_anwenden();

// handlers
void stat_alle(const befehl_aufruf &a);
void stat_adev(const befehl_aufruf &a);
void stat_leeren(const befehl_aufruf &a);
