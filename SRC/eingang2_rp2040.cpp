// Second input F2: edge capture on PIO1, frequency, period, ratio F1/F2,
// time interval F1 -> F2 and phase.

#include "eingang2.h"

#include <cmath>
#include <cstdint>

#include "ausloesung.h"
#include "einstellungen.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "messfunktion.h"
#include "reg_zugriff.h"
#include "ueberlauf.h"

uint8_t F2_flanke_start = EINST_F2_FLANKE_START;
uint8_t F2_flanke_stop = EINST_F2_FLANKE_STOP;
uint32_t F2_intervall_anzahl = EINST_F2_INTERVALL_ANZAHL;

volatile uint32_t F2_time_stamp = 0;
volatile uint32_t F2_nachladungen = 0;

namespace {

constexpr uint32_t F1_PIN = 2;
constexpr uint32_t SM_ZWEI = 1;  // state machine 1: the watch or the interval program
constexpr uint32_t CH_STEMPEL = 3;
constexpr uint32_t CH_INTERVALL = 4;
constexpr uint32_t DMA_CH_STEMPEL = 1u << CH_STEMPEL;
constexpr uint32_t DMA_NACHLADEWERT = 0xFFFFFFFF;
constexpr uint32_t KURZ_FLAG = 1u << 0;  // PIO1 IRQ flag 0, set by the watch

// the pad as F1's: input on, pull-up, Schmitt trigger, 2 mA
constexpr uint32_t F2_PAD = PADS_BANK0::IE | PADS_BANK0::PUE | PADS_BANK0::SCHMITT;
static_assert(F2_PAD == 0x4A, "F2 pad as F1's");

// state machine 0: the edge program at 0-5 on GPIO4, wrap at reset values
constexpr uint32_t STEMPEL_EXECCTRL =
    (F2_PIN << PIO0::EXECCTRL_JMP_PIN_LSB) | (31u << PIO0::EXECCTRL_WRAP_TOP_LSB);
constexpr uint32_t STEMPEL_DMA_CTRL = DMA::CTRL_EN | DMA::CTRL_DATA_SIZE_WORD |
                                      (CH_STEMPEL << DMA::CTRL_CHAIN_TO_LSB) |
                                      (DMA::TREQ_PIO1_RX0 << DMA::CTRL_TREQ_SEL_LSB);
static_assert(STEMPEL_DMA_CTRL == 0x61809, "channel 3: PIO1 RX0, words, no chaining");

// The phase watch of F2 at 6-15, as F1's (ueberlauf_rp2040) in ten
// instructions: a low phase must stay low at its 2nd, 3rd and 4th cycle,
// a high phase high; a short one passes an IRQ on its way back. A high
// phase cut at its 4th cycle falls through 15 and wraps to 12.
constexpr uint32_t ANFANG = 6;
constexpr uint16_t WAECHTER[] = {
    0x00C6,           //  6: jmp pin 6      high: sample again
    0x00CC,           //  7: jmp pin 12     first low sample was the cycle before
    0x00CC,           //  8: jmp pin 12
    0x00CC,           //  9: jmp pin 12     low for 4 cycles
    0x2080 | F2_PIN,  // 10: wait 1 gpio 4  rising edge
    0x00CD,           // 11: jmp pin 13
    0xC000,           // 12: irq nowait 0   short phase
    0x00CF,           // 13: jmp pin 15
    0xC000,           // 14: irq nowait 0
    0x00C6,           // 15: jmp pin 6      high for 4 cycles; else wraps to 12
};
constexpr uint32_t WAECHTER_EXECCTRL = (F2_PIN << PIO0::EXECCTRL_JMP_PIN_LSB) |
                                       (15u << PIO0::EXECCTRL_WRAP_TOP_LSB) |
                                       (12u << PIO0::EXECCTRL_WRAP_BOTTOM_LSB);
static_assert(ANFANG + sizeof WAECHTER / sizeof WAECHTER[0] == 16, "PIO1 instructions 0-15");

// The interval program at 6-13: wait for the start edge on F1, X = ~0, then
// two loops of two cycles with one X-- each, first while F2 has the stop
// level (it must leave it), then until it reaches it; push X. The test that
// sees the stop level lies 2 * (~X) cycles after the start edge plus a fixed
// two, in both slope orders: the edge came at most two cycles before it.
constexpr uint16_t warte(bool pegel, uint32_t pin) {
  return static_cast<uint16_t>(0x2000u | (pegel ? 0x80u : 0u) | pin);
}
constexpr uint16_t JMP_PIN = 0x00C0;
constexpr uint16_t JMP_X_DEC = 0x0040;
struct intervall_prog {
  uint16_t w[8];
};
constexpr intervall_prog intervall_programm(bool start_steigend, bool stop_steigend) {
  intervall_prog p{};
  p.w[0] = warte(!start_steigend, F1_PIN);  //  6: F1 at the level before the start edge
  p.w[1] = warte(start_steigend, F1_PIN);   //  7: the start edge
  p.w[2] = 0xA02B;                          //  8: mov x, ~null
  if (!stop_steigend) {
    p.w[3] = JMP_PIN | 11;    //  9: F2 low: wait for high
    p.w[4] = JMP_X_DEC | 9;   // 10
    p.w[5] = JMP_X_DEC | 12;  // 11: while high
    p.w[6] = JMP_PIN | 11;    // 12
  } else {
    p.w[3] = JMP_X_DEC | 10;  //  9: while high
    p.w[4] = JMP_PIN | 9;     // 10
    p.w[5] = JMP_PIN | 13;    // 11: F2 low: wait for high
    p.w[6] = JMP_X_DEC | 11;  // 12
  }
  p.w[7] = 0x4020;  // 13: in x, 32   autopush; wraps to 6
  return p;
}
static_assert(intervall_programm(false, false).w[3] == 0x00CB &&
                  intervall_programm(true, true).w[1] == 0x2082,
              "interval program");
constexpr uint32_t INTERVALL_EXECCTRL = (F2_PIN << PIO0::EXECCTRL_JMP_PIN_LSB) |
                                        (13u << PIO0::EXECCTRL_WRAP_TOP_LSB) |
                                        (ANFANG << PIO0::EXECCTRL_WRAP_BOTTOM_LSB);
constexpr uint32_t INTERVALL_DMA_CTRL = DMA::CTRL_EN | DMA::CTRL_DATA_SIZE_WORD | DMA::CTRL_INCR_WRITE |
                                        (CH_INTERVALL << DMA::CTRL_CHAIN_TO_LSB) |
                                        (DMA::TREQ_PIO1_RX1 << DMA::CTRL_TREQ_SEL_LSB);
// cycles from the start edge to the stop edge: 2 * passes + 1 or + 2; the mean
constexpr double INTERVALL_VERSATZ = 1.5;
// the spread of that: uniform over two cycles on the chip, 1/3 cycle^2
constexpr double INTERVALL_QUANT_VARIANZ = 1.0 / 3.0;

OHNE_ANFANGSWERT uint32_t intervalle[F2_INTERVALLE_MAX];

uint8_t laufend = F2_AUS;  // the function the capture runs for
bool gestartet = false;    // PIO1 and channel 3 set up
// the interval program's settings as it was loaded
uint8_t geladen_start = 0xFF;
uint8_t geladen_stop = 0xFF;
uint32_t geladen_anzahl = 0;

// Time in the main loop's passes: the millisecond tick (a counter in RAM,
// so that a pass that only waits changes nothing and reads no timer).
uint32_t jetzt_ms() {
  return ms_takte;
}

// gate ticks as whole milliseconds, rounded up
uint32_t takte_in_ms(uint32_t takte) {
  const uint64_t zyklen = static_cast<uint64_t>(takte) * tor_takt_zyklen(SystemCoreClock);
  const uint64_t je_ms = SystemCoreClock / 1000u;
  return static_cast<uint32_t>((zyklen + je_ms - 1u) / je_ms);
}

// The gate and the timeout in milliseconds, worked out again only when a
// setting changed (a pass that waits does no division).
struct Dauern {
  uint32_t messzeit;
  uint32_t timeout;
  uint32_t tor_ms;
  uint32_t timeout_ms;
};
Dauern dauern = {0, 0, 0, 0};
const Dauern &dauern_aktuell() {
  if (dauern.messzeit != F1_messzeit || dauern.timeout != F1_timeout) {
    dauern = {F1_messzeit, F1_timeout, takte_in_ms(F1_messzeit), takte_in_ms(F1_timeout)};
  }
  return dauern;
}

// ---- set-up -------------------------------------------------------------------

void pio1_starten() {
  reset_freigeben(RESETS::PIO1);
  reg_schreiben(IO_BANK0::gpio_ctrl(F2_PIN), IO_BANK0::FUNCSEL_SIO);  // never an output
  reg_schreiben(PADS_BANK0::gpio(F2_PIN), F2_PAD);
  for (uint32_t i = 0; i < sizeof FLANKEN_PROGRAMM / sizeof FLANKEN_PROGRAMM[0]; i++) {
    reg_schreiben(PIO1::instr_mem(i), FLANKEN_PROGRAMM[i]);
  }
  reg_schreiben(PIO1::sm_execctrl(0), STEMPEL_EXECCTRL);
  reg_setzen(PIO1::sm_shiftctrl(0), PIO0::SHIFTCTRL_FJOIN_RX | PIO0::SHIFTCTRL_AUTOPUSH);
  reg_schreiben(DMA::ch_read_addr(CH_STEMPEL), PIO1::RXF0);
  reg_schreiben(DMA::ch_write_addr(CH_STEMPEL), bus_adresse(&F2_time_stamp));
  reg_schreiben(DMA::ch_trans_count(CH_STEMPEL), DMA_NACHLADEWERT);
  reg_schreiben(DMA::ch_ctrl_trig(CH_STEMPEL), STEMPEL_DMA_CTRL);
  reg_schreiben(DMA::INTS1, DMA_CH_STEMPEL);
  reg_setzen(DMA::INTE1, DMA_CH_STEMPEL);
  nvic_freigeben(DMA_IRQ_1_IRQn, 0x80);
  reg_setzen(PIO1::CTRL, PIO1::CTRL_SM0_ENABLE);
  gestartet = true;
}

// State machine 1 stopped, its FIFO emptied, channel 4 idle.
void zweite_anhalten() {
  reg_loeschen(PIO1::CTRL, PIO1::CTRL_SM1_ENABLE);
  reg_schreiben(DMA::CHAN_ABORT, 1u << CH_INTERVALL);
  while ((reg_lesen(DMA::CHAN_ABORT) & (1u << CH_INTERVALL)) != 0) {
  }
  reg_setzen(PIO1::CTRL, 1u << (PIO1::CTRL_SM_RESTART_LSB + SM_ZWEI));
  while ((reg_lesen(PIO1::FSTAT) & (1u << (PIO1::FSTAT_RXEMPTY_LSB + SM_ZWEI))) == 0) {
    (void)reg_lesen(PIO1::RXF1);
  }
}

void watch_laden() {
  zweite_anhalten();
  for (uint32_t i = 0; i < sizeof WAECHTER / sizeof WAECHTER[0]; i++) {
    reg_schreiben(PIO1::instr_mem(ANFANG + i), WAECHTER[i]);
  }
  reg_schreiben(PIO1::sm_execctrl(SM_ZWEI), WAECHTER_EXECCTRL);
  reg_schreiben(PIO1::sm_shiftctrl(SM_ZWEI), 0);
  reg_schreiben(PIO1::sm_instr(SM_ZWEI), ANFANG);  // jmp 6
  reg_schreiben(PIO1::IRQ, KURZ_FLAG);
  reg_setzen(PIO1::CTRL, PIO1::CTRL_SM1_ENABLE);
  geladen_anzahl = 0;
}

// The interval program, channel 4 armed for `anzahl` intervals; with
// `versetzt` the count starts a cycle later (X set with one cycle of delay).
void intervall_laden(uint32_t anzahl, bool versetzt) {
  zweite_anhalten();
  intervall_prog p = intervall_programm(F2_flanke_start != 0, F2_flanke_stop != 0);
  if (versetzt) {
    p.w[2] = static_cast<uint16_t>(p.w[2] | 0x0100u);  // mov x, ~null [1]
  }
  for (uint32_t i = 0; i < 8; i++) {
    reg_schreiben(PIO1::instr_mem(ANFANG + i), p.w[i]);
  }
  reg_schreiben(PIO1::sm_execctrl(SM_ZWEI), INTERVALL_EXECCTRL);
  reg_schreiben(PIO1::sm_shiftctrl(SM_ZWEI), PIO0::SHIFTCTRL_AUTOPUSH);
  reg_schreiben(PIO1::sm_instr(SM_ZWEI), ANFANG);
  geladen_start = F2_flanke_start;
  geladen_stop = F2_flanke_stop;
  geladen_anzahl = F2_intervall_anzahl;
  reg_schreiben(DMA::ch_read_addr(CH_INTERVALL), PIO1::RXF1);
  reg_schreiben(DMA::ch_write_addr(CH_INTERVALL), bus_adresse(intervalle));
  reg_schreiben(DMA::ch_trans_count(CH_INTERVALL), anzahl);
  reg_schreiben(DMA::ch_ctrl_trig(CH_INTERVALL), INTERVALL_DMA_CTRL);
  reg_setzen(PIO1::CTRL, PIO1::CTRL_SM1_ENABLE);
}

// ---- the capture's readings ---------------------------------------------------------

// F2's count (falling by one per edge, across reloads) and its last stamp,
// as get_time_count does for F1.
void f2_lesen(uint32_t *stempel, uint32_t *zahl) {
  const uint32_t maske = irq_sperren();
  reg_loeschen(DMA::ch_ctrl_trig(CH_STEMPEL), DMA::CTRL_EN);
  const uint32_t rest = reg_lesen(DMA::ch_al1_trans_count_trig(CH_STEMPEL));  // a read triggers nothing
  const uint32_t s = F2_time_stamp;
  const uint32_t nachladungen = F2_nachladungen;
  reg_setzen(DMA::ch_ctrl_trig(CH_STEMPEL), DMA::CTRL_EN);
  irq_wiederherstellen(maske);
  *stempel = s;
  *zahl = rest + nachladungen;
}

// Capture ticks between two stamps, the wraps of the 32-bit stamps told by
// the milliseconds between the passes that first saw them (within a pass of
// the edges, far inside the 2^31 ticks that would be ambiguous).
uint64_t ticks_zwischen(uint32_t von, uint32_t bis, uint32_t ms) {
  const uint32_t modulo = von - bis;  // the stamps count down
  const uint64_t ungefaehr = static_cast<uint64_t>(ms) * (SystemCoreClock / 1000u) / 4u;
  if (ungefaehr + 0x80000000u < modulo) {
    return modulo;
  }
  return modulo + (((ungefaehr + 0x80000000u - modulo) >> 32) << 32);
}

// The main loop's watch of F2's stamp: the microsecond it was first seen.
uint32_t gesehen_stempel = 0;
uint32_t gesehen_ms = 0;
uint32_t stempel_ms(uint32_t stempel) {
  return stempel == gesehen_stempel ? gesehen_ms : jetzt_ms();
}

// A reading of both inputs at one moment: F2's and, for the ratio, F1's.
struct Stand {
  uint32_t stempel2;
  uint32_t zahl2;
  uint32_t ms2;
  uint32_t stempel1;
  uint32_t zahl1;
  uint32_t takt1;
};

Stand lesen(bool mit_f1) {
  Stand s{};
  f2_lesen(&s.stempel2, &s.zahl2);
  s.ms2 = stempel_ms(s.stempel2);
  if (!mit_f1) {
    return s;
  }
  const uint32_t maske = irq_sperren();
  get_time_count(&s.stempel1, &s.zahl1);
  s.takt1 = stempel_takt_von(s.stempel1);
  irq_wiederherstellen(maske);
  return s;
}

// ---- evaluation ---------------------------------------------------------------------

Stand anfang{};
bool basis = false;         // anfang holds the start of the gate under way
uint32_t tor_ms = 0;        // when the gate began
uint32_t flanke_ms = 0;     // last time an edge of F2 (or an interval) came
bool kurz_davor = false;    // the watch's flag was up at the end of the gate before
uint32_t f1_flanke_ms = 0;  // last gate of the ratio with an edge of F1

bool erstes_tor = false;  // the first gate after a new start only sets the baseline

void neue_basis() {
  anfang = lesen(laufend == F2_VERHAELTNIS);
  basis = true;
  erstes_tor = true;
  f1_flanke_ms = jetzt_ms();
  tor_ms = jetzt_ms();
  reg_schreiben(PIO1::IRQ, KURZ_FLAG);
  reg_schreiben(PIO1::FDEBUG, PIO1::FDEBUG_RXSTALL_SM0);
  kurz_davor = false;
}

// The function of the result being made (the one the capture runs for).
mess_funktion_nr funktion_nr() {
  return static_cast<mess_funktion_nr>(F1_funktion);
}

void ergebnis(double wert, double relativ, bool ueber) {
  messergebnis e{};
  e.wert = ueber ? __builtin_inf() : wert;
  e.relativ = ueber ? 0.0 : relativ;
  e.stellen = static_cast<uint8_t>(F1_stellen);
  e.ueberlauf = ueber;
  e.methode = mess_methode::ZWEI_STEMPEL;
  e.funktion = funktion_nr();
  // the device time of a result: F1's last edge read (as for every result),
  // or the millisecond clock when F1 has none since the last one
  uint32_t zahl = 0;
  get_time_count(&F1_end_zeit, &zahl);
  ergebnis_melden(e);
}

// No signal on F2 (or no stop edge) for the timeout: no value, readings
// under way end short, the labels ("Signal F2?") come back.
void kein_wert() {
  if (F1_ergebnis_gueltig != 0) {
    update_LCD = 1;
  }
  F1_ergebnis_gueltig = 0;
  messung_neustart();
}

// Over range of F2's capture in the gate just read: a short phase seen by
// the watch, a stall, or edges closer than two capture ticks. A flag at the
// end of a gate also marks the next one.
bool f2_ueberlauf(uint32_t n, uint64_t ticks) {
  const bool kurz = (reg_lesen(PIO1::IRQ) & KURZ_FLAG) != 0;
  const bool stall = (reg_lesen(PIO1::FDEBUG) & PIO1::FDEBUG_RXSTALL_SM0) != 0;
  reg_schreiben(PIO1::IRQ, KURZ_FLAG);
  reg_schreiben(PIO1::FDEBUG, PIO1::FDEBUG_RXSTALL_SM0);
  const bool jetzt = kurz || stall;
  const bool ueber = jetzt || kurz_davor || 2 * static_cast<uint64_t>(n) > ticks + 1;
  kurz_davor = jetzt;
  return ueber;
}

// two stamps' quantisation: the same as F1's two-stamp results
constexpr double EIN_STEMPEL = HR_ZWEI_STEMPEL_TICKS;

// Frequency, period, ratio: one gate of F1_messzeit, from the edge before
// its start to the last edge before its end.
void tor_auswerten() {
  const uint32_t jetzt = jetzt_ms();
  if (jetzt - flanke_ms >= dauern_aktuell().timeout_ms) {
    kein_wert();  // no edge of F2 for the timeout: no signal, a new start
    basis = false;
  }
  if (!basis) {
    neue_basis();
    flanke_ms = jetzt;
    return;
  }
  if (jetzt - tor_ms < dauern_aktuell().tor_ms) {
    return;
  }
  const Stand ende = lesen(laufend == F2_VERHAELTNIS);
  const uint32_t n2 = anfang.zahl2 - ende.zahl2;
  const bool kurz = (reg_lesen(PIO1::IRQ) & KURZ_FLAG) != 0;
  if (n2 == 0) {
    // No edge yet: the gate goes on from the same start and is looked at
    // again a gate later (a pass that waits touches no register).
    tor_ms = jetzt;
    reg_schreiben(PIO1::IRQ, KURZ_FLAG);
    if (kurz && kurz_davor) {
      // every phase too short for the capture in two gates running: over
      // range, not a quiet input (a single glitch flags one gate only)
      ergebnis(0.0, 0.0, true);
      flanke_ms = jetzt;
      anfang = ende;
    }
    kurz_davor = kurz;
    return;
  }
  flanke_ms = jetzt;
  if (erstes_tor) {
    // the start's reading may hold no edge (a machine started with the
    // input low pushes a stamp at once): the first gate's end is the baseline
    erstes_tor = false;
    anfang = ende;
    tor_ms = jetzt;
    f2_ueberlauf(0, 0);
    return;
  }
  const uint64_t t2 = ticks_zwischen(anfang.stempel2, ende.stempel2, ende.ms2 - anfang.ms2);
  const bool ueber2 = f2_ueberlauf(n2, t2);
  const double k = (f_ref_korrektur + static_cast<double>(SystemCoreClock)) * 0.25;  // ticks per second
  const double f2 = k * static_cast<double>(n2) / static_cast<double>(t2);
  const double u2 = EIN_STEMPEL / static_cast<double>(t2);
  const uint8_t art = laufend;
  if (art == F2_VERHAELTNIS) {
    const uint32_t n1 = anfang.zahl1 - ende.zahl1;
    if (n1 == 0) {
      if (jetzt - f1_flanke_ms >= dauern_aktuell().timeout_ms) {
        kein_wert();  // no edge of F1 for the timeout: no ratio
        basis = false;
      }
      tor_ms = jetzt;  // F1 without an edge yet: the window stretches by a gate
      return;
    }
    f1_flanke_ms = jetzt;
    const uint64_t t1 = intervall_ticks(anfang.stempel1, anfang.takt1, ende.stempel1, ende.takt1);
    const double q = (static_cast<double>(n1) * static_cast<double>(t2)) /
                     (static_cast<double>(n2) * static_cast<double>(t1));
    const double u1 = EIN_STEMPEL / static_cast<double>(t1);
    const bool ueber1 = gate_ueberlauf(n1, t1);  // F1's own watch (its gate does not run meanwhile)
    anfang = ende;
    tor_ms = jetzt;
    ergebnis(q, std::sqrt(u1 * u1 + u2 * u2), ueber1 || ueber2);
    return;
  }
  anfang = ende;
  tor_ms = jetzt;
  ergebnis(art == F2_PERIODE ? 1.0 / f2 : f2, u2, ueber2);
}

// Time interval and phase: N intervals moved by channel 4.
uint32_t intervall_rest = 0;
uint32_t geprueft_ms = 0;
uint8_t teil = 0;  // the half under way
// The intervals so far as w = z - 2 * bezug (z: an interval in cycles, bezug:
// the first one's pass count): w is small whatever the interval's length,
// so its sums keep every cycle, and the passes add integers only (doubles
// cost about 900 cycles an interval here).
uint32_t bezug = 0;
double summe_w = 0.0;     // of w
double quadrate_w = 0.0;  // of w^2
// One half's passes against bezug, summed in integers: |d| < 2^25 keeps the
// sum of up to 1000 squares below 2^60.
constexpr int32_t D_GRENZE = 1 << 25;
uint32_t erste_haelfte() {
  return (geladen_anzahl + 1u) / 2u;
}
Stand f1_fenster{};  // F1 at the start of the phase's window
uint32_t f1_fenster_ms = 0;

void intervall_auswerten() {
  const uint32_t jetzt = jetzt_ms();
  if (geladen_anzahl == 0) {
    if (jetzt - tor_ms < dauern_aktuell().tor_ms) {
      return;  // one result per gate: the next N intervals from the gate's start
    }
    tor_ms = jetzt;
    // N intervals in two halves, the second counted on the other cycle of
    // the two-cycle loops: their quantisation cancels in the mean, whatever
    // the interval is modulo two cycles (a single shot: the first half only)
    teil = 0;
    summe_w = 0.0;
    quadrate_w = 0.0;
    const uint32_t haelfte = (F2_intervall_anzahl + 1u) / 2u;
    intervall_laden(haelfte, false);
    intervall_rest = haelfte;
    flanke_ms = jetzt;
    return;
  }
  if (geladen_start != F2_flanke_start || geladen_stop != F2_flanke_stop ||
      geladen_anzahl != F2_intervall_anzahl) {
    geladen_anzahl = 0;  // a setting changed: start over with it
    return;
  }
  if (jetzt == geprueft_ms) {
    return;  // channel 4 looked at once per millisecond tick: a pass that waits reads only RAM
  }
  geprueft_ms = jetzt;
  const uint32_t rest = reg_lesen(DMA::ch_trans_count(CH_INTERVALL));
  if (rest != intervall_rest) {
    intervall_rest = rest;
    flanke_ms = jetzt;
  }
  if (rest != 0) {
    if (jetzt - flanke_ms >= dauern_aktuell().timeout_ms) {
      kein_wert();         // the stop (or the start) never came: no value
      geladen_anzahl = 0;  // armed again at the next pass
    }
    return;
  }
  // the half's intervals in cycles, into the sums
  const uint32_t in_teil = teil == 0 ? erste_haelfte() : geladen_anzahl - erste_haelfte();
  const double versatz = INTERVALL_VERSATZ + (teil == 0 ? 0.0 : 1.0);
  if (teil == 0) {
    bezug = ~intervalle[0];
  }
  int64_t summe_d = 0;
  uint64_t quadrate_d = 0;
  uint32_t n_d = 0;
  for (uint32_t i = 0; i < in_teil; i++) {
    const int64_t d = static_cast<int64_t>(~intervalle[i]) - static_cast<int64_t>(bezug);
    if (d > -D_GRENZE && d < D_GRENZE) {
      const auto d32 = static_cast<int32_t>(d);
      summe_d += d32;
      quadrate_d += static_cast<uint64_t>(static_cast<int64_t>(d32) * d32);
      n_d++;
    } else {  // an interval far from the first: rare, summed as it is
      const double w = 2.0 * static_cast<double>(d) + versatz;
      summe_w += w;
      quadrate_w += w * w;
    }
  }
  // sum of w = 2 d + versatz and of its square over the integer part
  const double sd = static_cast<double>(summe_d);
  summe_w += 2.0 * sd + versatz * static_cast<double>(n_d);
  quadrate_w += 4.0 * static_cast<double>(quadrate_d) + 4.0 * versatz * sd +
                versatz * versatz * static_cast<double>(n_d);
  if (teil == 0 && geladen_anzahl > 1) {
    teil = 1;
    intervall_laden(geladen_anzahl - erste_haelfte(), true);
    intervall_rest = geladen_anzahl - erste_haelfte();
    flanke_ms = jetzt;
    return;
  }
  const uint32_t n = geladen_anzahl;
  const double mittel_w = summe_w / static_cast<double>(n);
  const double mittel = 2.0 * static_cast<double>(bezug) + mittel_w;
  double varianz = n > 1 ? (quadrate_w - summe_w * mittel_w) / static_cast<double>(n - 1) : 0.0;
  if (varianz < INTERVALL_QUANT_VARIANZ) {
    varianz = INTERVALL_QUANT_VARIANZ;
  }
  const double zyklen_je_s = f_ref_korrektur + static_cast<double>(SystemCoreClock);
  const double ti = mittel / zyklen_je_s;
  const double relativ = std::sqrt(varianz / static_cast<double>(n)) / mittel;
  geladen_anzahl = 0;  // the next N from here
  if (laufend == F2_PHASE) {
    // F1's frequency over the window since the phase began (up to about 10 s)
    const Stand f1 = lesen(true);
    const uint32_t n1 = f1_fenster.zahl1 - f1.zahl1;
    if (n1 == 0) {
      return;  // no F1 edge in the window yet: no phase
    }
    const uint64_t t1 = intervall_ticks(f1_fenster.stempel1, f1_fenster.takt1, f1.stempel1, f1.takt1);
    const double f1_hz = zyklen_je_s * 0.25 * static_cast<double>(n1) / static_cast<double>(t1);
    if (jetzt - f1_fenster_ms >= 10000u) {
      f1_fenster = f1;
      f1_fenster_ms = jetzt;
    }
    if (gate_ueberlauf(n1, t1)) {
      ergebnis(0.0, 0.0, true);
      return;
    }
    double grad = 360.0 * ti * f1_hz;
    grad = grad - 360.0 * std::floor(grad / 360.0);
    ergebnis(grad, relativ, false);
    return;
  }
  ergebnis(ti, relativ, false);
}

}  // namespace

extern "C" IM_RAM void DMA_IRQ_1_IRQHandler() {
  if ((reg_lesen(DMA::INTR) & DMA_CH_STEMPEL) != 0) {
    reg_schreiben(DMA::INTS1, DMA_CH_STEMPEL);
    reg_setzen(DMA::ch_ctrl_trig(CH_STEMPEL), DMA::CTRL_EN);
    F2_nachladungen = F2_nachladungen + 1;
    dsb_barriere();
  }
}

namespace {
uint8_t art_von(mess_funktion_nr funktion) {
  switch (funktion) {
    case MF_F2_FREQUENZ:
      return F2_FREQUENZ;
    case MF_F2_PERIODE:
      return F2_PERIODE;
    case MF_VERHAELTNIS:
      return F2_VERHAELTNIS;
    case MF_INTERVALL:
      return F2_INTERVALL;
    case MF_PHASE:
      return F2_PHASE;
    default:
      return F2_AUS;
  }
}
}  // namespace

void eingang2_schalten(mess_funktion_nr f) {
  const uint8_t soll = art_von(f);
  if (soll == F2_AUS) {
    if (laufend == F2_INTERVALL || laufend == F2_PHASE) {
      zweite_anhalten();  // nothing reads F1's pin from PIO1 any more
    }
    laufend = F2_AUS;
    return;
  }
  if (!gestartet) {
    pio1_starten();
    kurz_warten();  // a start with the input low pushes a stamp that marks no edge
  }
  laufend = soll;
  basis = false;
  flanke_ms = jetzt_ms();
  if (laufend == F2_INTERVALL || laufend == F2_PHASE) {
    geladen_anzahl = 0;
    tor_ms = jetzt_ms() - dauern_aktuell().tor_ms;  // the first at once
    f1_fenster = lesen(true);
    f1_fenster_ms = jetzt_ms();
  } else {
    watch_laden();
  }
}

void F2_messung() {
  if (laufend == F2_AUS) {
    return;
  }
  if (F2_time_stamp != gesehen_stempel) {
    gesehen_stempel = F2_time_stamp;
    gesehen_ms = jetzt_ms();
  }
  if (laufend == F2_INTERVALL || laufend == F2_PHASE) {
    intervall_auswerten();
  } else {
    tor_auswerten();
  }
}
