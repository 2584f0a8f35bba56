// Measurement functions (module messfunktion_rp2040): which measurement a
// gate makes, and how its result is named, written and shown.
//
// The setting mess_funktion (EINSTELLUNGEN_LISTE, [SENSe:]FUNCtion, saved
// with the others) selects one entry of MESS_FUNKTIONEN[]. The result record
// (messergebnis, INC/f_zaehler.h) carries the function it was made by, and
// every presenter (stream line, display, FETCh?/READ?/MEASure?, reading
// memory, statistics) takes the value's kind, unit and label from its entry.
// Frequency and period are one gate (the frequency's): wert is then the
// frequency, and what is shown or sent follows STReam:CHANnel,
// DISPlay:FUNCtion and the setting as it always did. Every other function
// has a value of its own in wert, in its own unit.
//
// Adding a function:
//  1. its command node (pattern convention, e.g. "FREQuency:RATio") at the
//     end of MESS_FUNKTION_NAMEN and its enumerator before MF_ANZAHL, in the
//     same place;
//  2. its entry at the same place in MESS_FUNKTIONEN[]
//     (SRC/messfunktion_rp2040.cpp): value text, unit, display label, the
//     captures it needs, its evaluation and its parameter, if any;
//  3. the evaluation in a module of its own.
// CONFigure[:SCALar]:<node> [parameter], MEASure[:SCALar]:<node>? [parameter],
// CONFigure? (the node's capitals), [SENSe:]FUNCtion <node> and the setting's
// range follow from the names; nothing else needs to change.
#pragma once

#include <cstdint>

#include "befehle.h"
#include "f_zaehler.h"

// clang-format off
#define MESS_FUNKTION_NAMEN "FREQuency|PERiod|PWIDth|NWIDth|DCYCle|TOTalize:CONTinuous|TOTalize:TIMed|FREQuency2|PERiod2|FREQuency:RATio|TINTerval|PHASe"
// clang-format on
enum mess_funktion_nr : uint8_t {
  MF_FREQUENZ = 0,
  MF_PERIODE = 1,
  MF_PULSBREITE = 2,    // positive pulse width (s)
  MF_PAUSENBREITE = 3,  // negative pulse width (s)
  MF_TASTGRAD = 4,      // duty cycle (ratio of high time to period)
  MF_SUMME = 5,         // totalize, continuous or started and stopped by command (edges)
  MF_SUMME_ZEIT = 6,    // totalize in timed gates (edges per gate)
  MF_F2_FREQUENZ = 7,   // frequency of F2 (Hz); CONFigure:FREQuency (@2) too
  MF_F2_PERIODE = 8,    // period of F2 (s); CONFigure:PERiod (@2) too
  MF_VERHAELTNIS = 9,   // F1 / F2
  MF_INTERVALL = 10,    // time from an F1 edge to the next F2 edge (s)
  MF_PHASE = 11,        // that time in degrees of F1's period
  MF_ANZAHL             // the number of functions
};

// Captures a function needs besides F1's falling edges (bits of `erfassung`).
constexpr uint8_t ERF_F1_STEIGEND = 1;  // F1's rising edges (state machine 3, DMA channel 2)

struct mess_funktion_eintrag {
  const char *einheit;  // unit of what FETCh? gives, in the FULL stream
  // the function's result of an accepted gate: e holds the gate's frequency
  // (Hz, wert) with its uncertainty and over-range flag, `periode` the
  // gate's mean period in capture ticks; it sets wert, relativ and
  // ueberlauf of the function, or returns false when the gate gives no
  // value of it (no result then); nullptr: the frequency itself
  bool (*auswerten)(messergebnis &e, double periode);
  // a parameter of CONFigure/MEASure (false with the error queued); nullptr: none allowed
  bool (*parameter)(const char *p);
  // a function with a gate of its own: each pass of the measurement cycle
  // instead of the frequency gate (results through ergebnis_melden); nullptr: the frequency gate
  void (*durchlauf)();
  // display label of line 1 (16 characters) and of line 2 while no value has come
  char titel[2][17];
  anzeige text;       // value text of wert: WANDEL_F for the frequency gate, WANDEL_S seconds, ...
  uint8_t erfassung;  // ERF_ bits
};

extern uint8_t mess_funktion;  // the setting: an index of MESS_FUNKTIONEN
extern const mess_funktion_eintrag MESS_FUNKTIONEN[MF_ANZAHL];

// The entry of a result's function, and of the setting.
const mess_funktion_eintrag &funktion_von(mess_funktion_nr f);
inline const mess_funktion_eintrag &gewaehlte_funktion() {
  return funktion_von(static_cast<mess_funktion_nr>(mess_funktion));
}
// Frequency and period: the frequency gate, with the settings' views of it.
inline bool frequenz_tor(mess_funktion_nr f) {
  return f == MF_FREQUENZ || f == MF_PERIODE;
}

// A reading of a result of function f with value wert, as FETCh? gives it:
// a frequency gate's as the setting says (frequency or period), the others
// as they are.
double funktion_lesung(mess_funktion_nr f, double wert);
// The unit of that reading.
const char *funktion_einheit(mess_funktion_nr f);

// After mess_funktion was set (a command, *RST, *RCL): the capture the new
// function needs, a restart of the measurement if that changed, the labels
// redrawn, the statistics emptied. The same function changes nothing.
void funktion_anwenden();

// The n-th node of MESS_FUNKTION_NAMEN (pointer and length).
uint8_t funktion_name(uint32_t n, const char **name);

// handlers: CONFigure? (BEFEHLE[]), and CONFigure[:SCALar]:<node> and
// MEASure[:SCALar]:<node>? of function f (the command interface matches
// them against the names)
void funktion_konf_abfrage(const befehl_aufruf &a);
void funktion_konfigurieren(mess_funktion_nr f, const befehl_aufruf &a);
void funktion_messen(mess_funktion_nr f, const befehl_aufruf &a);
