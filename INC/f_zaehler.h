// Measurement module (f_mess_rp2040): the edge capture, the evaluation of
// each gate, value texts and the presentation of results; what other modules
// use of it.
//
// Three quantities that read alike: F1_messzeit is the gate length setting
// (gate ticks), F1_mess_dauer counts the gate ticks of the gate under way,
// and F1_mess_zeit is the measured interval of the last evaluation (capture
// ticks between its first and its last edge).
#pragma once

#include <cstdint>

enum zeige : int8_t { F_UND_P = 0, FREQUENZ = 1, PERIODE = 2, DREHZAHL = 3 };
// Kinds of value text: a frequency (Hz) as frequency, as period or as rpm;
// seconds as they are; a ratio in percent; a count; a plain number (a
// ratio of two inputs); degrees.
enum anzeige : char {
  WANDEL_F = 0,
  WANDEL_P = 1,
  WANDEL_D = 2,
  WANDEL_S = 3,
  WANDEL_V = 4,
  WANDEL_N = 5,
  WANDEL_Z = 6,
  WANDEL_G = 7
};
enum ausgabe_kanal : int8_t { F1 = 0, P1 = 1, UPM1 = 2 };

// settings
extern uint32_t F1_messzeit;
extern uint32_t F1_timeout;
extern uint32_t F1_stellen;
extern int8_t F1_vorteiler_aktiv;
extern uint32_t F1_faktor;
extern uint32_t F1_upm_divisor;
extern uint32_t led_zeit;
extern int8_t ser_ausgabe_kanal;
extern int8_t anzeige_funktion;
extern int8_t nur_MHz;
extern int8_t anzeige_format;
extern int8_t ser_ausgabe_an;  // 0: no result lines on the serial port (the rest goes on)

// state; F1_time_stamp is written by DMA at any moment
extern volatile uint32_t F1_time_stamp;
extern volatile uint32_t F1_mess_dauer;
extern volatile uint32_t F1_timeout_counter;
extern volatile uint32_t led_count;
extern uint32_t F1_start_zeit;
extern uint32_t F1_end_zeit;
extern uint32_t F1_mess_zeit;
extern uint32_t F1_start_ereignis;
extern uint32_t F1_end_ereignis;
extern uint32_t F1_mess_ereignisse;
extern double F1_ergebnis;
extern volatile uint8_t F1_messwert_vorhanden;
extern int8_t update_LCD;
extern int8_t ausgabe_sperre;
// 1: the last gate was over-range (edges lost or too close); F1_ergebnis is
// then +infinity, shown and sent as "Ueberlauf"
extern uint8_t F1_ueberlauf;
// count reloads of DMA channel 0 done by DMA_IRQ_0_IRQHandler
extern volatile uint32_t F1_nachladungen;
// accepted results and (re)starts of the measurement so far; F1_ergebnis
// and F1_letztes_ergebnis hold an accepted result while F1_ergebnis_gueltig
// is 1
extern uint32_t F1_ergebnis_nr;
extern uint32_t F1_neustarts;
extern uint8_t F1_ergebnis_gueltig;

// The function of the measurement under way (INC/messfunktion.h), taken
// from the setting mess_funktion at each (re)start.
enum mess_funktion_nr : uint8_t;
extern uint8_t F1_funktion;

// How a gate became a value.
enum class mess_methode : uint8_t { ZWEI_STEMPEL, KLEINSTE_QUADRATE };

// One accepted result, as the evaluation hands it to its presenters: the
// serial line and the display (at once), FETCh? and READ? (the copy in
// F1_letztes_ergebnis), the reading memory and the statistics.
struct messergebnis {
  // the frequency gate (frequency, period): frequency in Hz, prescaler and
  // time base applied; another function: its value in its unit
  // (INC/messfunktion.h); +infinity over range
  double wert;
  double relativ;   // its relative standard uncertainty
  uint32_t nr;      // F1_ergebnis_nr when it was accepted
  uint8_t stellen;  // significant digits it supports (two time stamps: the set digits)
  bool ueberlauf;   // over range: no value, every text of it reads "Ueberlauf"
  mess_methode methode;
  mess_funktion_nr funktion;  // the function that made it: its unit, text and label
};
extern messergebnis F1_letztes_ergebnis;
// The digits a result is shown with: the set digits for two time stamps;
// for least squares those it supports, as many as a display line holds.
uint8_t gezeigte_stellen(const messergebnis &e);

constexpr int TEXT_PUFFER = 50;  // every value text buffer

// Edge program (F1 on PIO0, F2 on PIO1, at instruction addresses 0-5): X
// counts down once per 4 cycles in both loops; a falling edge (high loop
// sees low) pushes X. Every push lies on the 4-cycle grid.
constexpr uint16_t FLANKEN_PROGRAMM[] = {
    0x0241,  // 0: jmp x-- 1 [2]   high loop
    0x00C0,  // 1: jmp pin 0
    0x4020,  // 2: in x, 32        autopush: the time stamp
    0x0044,  // 3: jmp x-- 4       low loop
    0x00C1,  // 4: jmp pin 1       rising edge
    0x0103,  // 5: jmp 3 [1]
};

void init_dma_pio0();
void init_PIO0();
void get_time_count(uint32_t *time, uint32_t *count);
// Gate tick (counted from the start, modulo 2^32) near which the edge of a
// time stamp just read came: the tick that saw the stamp change, or the
// present one if none has yet. From the gate tick or with interrupts off.
uint32_t stempel_takt_von(uint32_t stempel);
// Capture ticks between two edges from their time stamps and gate ticks:
// exact for any length, as the ticks tell the stamps' wraps in between.
uint64_t intervall_ticks(uint32_t start_stempel, uint32_t start_takt, uint32_t end_stempel,
                         uint32_t end_takt);
// The capture as it stands becomes the start of the next interval.
void F1_start_lesen();
// One pass of the measurement cycle; neu_starten != 0 (once, at start-up)
// sets up the capture first.
void F1_messung(uint8_t neu_starten);
// An accepted result of a function with a gate of its own: numbered, the
// LED, the record and every presenter.
void ergebnis_melden(messergebnis &e);
// A restart of the measurement at once, with the function now set: the
// readings under way end short, the next gate is a baseline.
void F1_neu_starten();
// How a value text is written besides its kind and digits.
struct text_form {
  bool exponent;  // the unit as an exponent suffix ("E+3") instead of its name (" kHz")
  bool komma;     // a decimal comma instead of the point
  bool nur_mhz;   // frequencies always in MHz
};
text_form anzeige_text_form();                            // as set: display and result lines
constexpr text_form ANTWORT_FORM = {true, false, false};  // replies: exponent, point
void wandel_Fx(const char *header, double x, anzeige zeige_periode, char *s, uint8_t stellen, text_form form);
void Fx_str_mittig(const char *header, double x, anzeige zeige_periode, char *s, uint8_t stellen,
                   text_form form);

// the gate tick and the count reload (vector table)
extern "C" {
void PWM_IRQ_WRAP_IRQHandler();
void DMA_IRQ_0_IRQHandler();
}
