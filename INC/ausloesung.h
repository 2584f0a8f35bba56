// Trigger model and reading memory (module ausloesung_rp2040).
//
// The gates run on back to back whatever the trigger system does; the
// display and the stream show every result. The trigger system decides which
// results become readings: while it measures, each accepted result is one
// reading, stored in the reading memory, until SAMPle:COUNt readings are
// taken; those are the readings of that trigger, which FETCh? returns.
//
//   idle --INITiate--> waiting for trigger --trigger--> measuring --count--> idle
//
// The trigger is immediate (TRIGger:SOURce IMMediate) or *TRG (BUS). With
// INITiate:CONTinuous ON (the build value) the system starts again at once
// after each trigger's readings, so that every result is a reading.
//
// Reading memory: SPEICHER_PLAETZE readings in RAM, oldest first. When it is
// full the oldest is overwritten (the newest are kept): speicher_verloren
// counts those, and the QUEStionable register flags it. INITiate from idle
// (and READ?, MEASure?) empties it; DATA:REMove? and R? take readings out.
#pragma once

#include <cstdint>

#include "befehle.h"
#include "f_zaehler.h"

constexpr uint32_t SPEICHER_PLAETZE = 1024;  // readings in the memory
static_assert((SPEICHER_PLAETZE & (SPEICHER_PLAETZE - 1)) == 0, "the indices wrap by masking");
constexpr uint32_t PROBEN_MAX = SPEICHER_PLAETZE;  // readings per trigger (the settings list says 1024)
static_assert(PROBEN_MAX == 1024, "SAMPle:COUNt's range in INC/einstellungen.h");

enum ausl_zustaende : uint8_t { AUSL_RUHE = 0, AUSL_WARTET = 1, AUSL_MISST = 2 };
constexpr uint8_t QUELLE_SOFORT = 0;  // TRIGger:SOURce IMMediate
constexpr uint8_t QUELLE_BUS = 1;     // TRIGger:SOURce BUS (*TRG)

constexpr uint8_t STROM_TEXT = 0;  // STReam:FORMat TEXT: the value text ("1.000000 kHz")
constexpr uint8_t STROM_VOLL = 1;  // FULL: "@<number>,<value>,<uncertainty>,<device time>,<unit>"

// settings
extern uint8_t strom_format;    // STReam:FORMat (a communication setting: *RST leaves it)
extern uint32_t proben_anzahl;  // SAMPle:COUNt, readings per trigger (1..PROBEN_MAX)
extern uint8_t ausl_quelle;     // TRIGger:SOURce
extern uint8_t init_dauernd;    // INITiate:CONTinuous

extern uint8_t ausl_zustand;        // ausl_zustaende
extern uint32_t speicher_verloren;  // readings overwritten unread since the memory was emptied

// The stream line of an accepted result: `zeile` (TEXT), or the FULL line
// of the value x of that kind (WANDEL_F Hz, WANDEL_P s, WANDEL_D rpm) in a
// buffer of this module, valid until the next call.
const char *strom_zeile(const char *zeile, const messergebnis &e, double x, anzeige art);
// Device time of result e's gate end (its last edge, F1_end_zeit, e being
// the latest result), in seconds since power-on: exact in its differences
// (capture ticks, 32-bit wraps counted from the millisecond tick), its
// origin to about a millisecond.
double geraet_zeit(const messergebnis &e);

// From F1_messung, after each accepted result has gone out: the trigger
// system takes it as a reading while it measures.
void messwert_nehmen(const messergebnis &e);
// From F1_messung at every (re)start of the measurement: readings being
// taken end short, the last result is no longer current.
void messung_neustart();
// After *RST set the settings back: the trigger system idle, then started again if INITiate:CONTinuous is on.
void ausloesung_zuruecksetzen();
// After INITiate:CONTinuous was set.
void init_dauernd_anwenden();
// Whether an operation is pending (*WAI, *OPC, *OPC?): readings of an
// INITiate without CONTinuous still to come.
bool ausloesung_laeuft();

// A reading as NR3 ("1.00000000012E+3") with `stellen` significant digits;
// +infinity (over-range) "9.9E+37", not-a-number "9.91E+37". Returns the end.
char *nr3_schreiben(char *z, double x, uint8_t stellen);
// Significant digits that round a value of relative standard uncertainty
// `relativ` by less than a tenth of it (1..15).
uint8_t nr3_stellen(double relativ);

// handlers (BEFEHLE[] in SRC/befehle_rp2040.cpp)
void ausl_init(const befehl_aufruf &a);
void ausl_abort(const befehl_aufruf &a);
void ausl_trg(const befehl_aufruf &a);
void ausl_fetc(const befehl_aufruf &a);
void ausl_fetc_unsicherheit(const befehl_aufruf &a);
void ausl_read(const befehl_aufruf &a);
void ausl_data_punkte(const befehl_aufruf &a);
void ausl_data_entnehmen(const befehl_aufruf &a);
void ausl_r(const befehl_aufruf &a);
void ausl_wai(const befehl_aufruf &a);
void ausl_opc(const befehl_aufruf &a);
