// Totalize: F1's falling edges counted from DMA channel 0's transfer count,
// continuously, started and stopped by command, or in timed gates.

#include "summe.h"

#include <cmath>
#include <cstdint>

#include "befehle.h"
#include "einstellungen.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "messfunktion.h"
#include "reg_zugriff.h"
#include "ueberlauf.h"

uint32_t summe_torzeit = EINST_SUMME_TORZEIT;

namespace {

// written by the gate tick, read by the main loop with interrupts masked
volatile bool an = false;
bool zeitgesteuert = false;
volatile bool laeuft = false;  // continuous: counting (STARt, STOP)
uint32_t alt_zahl = 0;         // the count read last (counting down)
uint64_t summe = 0;            // continuous: edges since the start
bool ueber = false;            // an edge may have been lost since the start
uint64_t tor_summe = 0;        // timed: edges of the gate under way
bool tor_ueber = false;
uint32_t tor_takte = 0;
bool davor = false;  // a loss seen at the last tick: it may belong to either side of that reading
volatile bool tor_fertig = false;
uint64_t tor_ergebnis = 0;
bool tor_ergebnis_ueber = false;

// Edges moved by channel 0 so far, counting down by one per edge also
// across a reload (as get_time_count counts them); the reload interrupt
// cannot come between the two reads.
IM_RAM uint32_t zahl_lesen() {
  const uint32_t maske = irq_sperren();
  const uint32_t z = reg_lesen(DMA::CH0_AL1_TRANS_COUNT_TRIG) + F1_nachladungen;
  irq_wiederherstellen(maske);
  return z;
}

}  // namespace

IM_RAM uint64_t summe_fortschreiben(uint64_t s, uint32_t vorher, uint32_t jetzt) {
  return s + (vorher - jetzt);
}

IM_RAM void summe_torimpuls() {
  if (!an) {
    return;
  }
  const bool verlust = ueberlauf_verlust_nehmen();
  const uint32_t z = zahl_lesen();
  const bool v = verlust || davor;
  davor = verlust;
  if (zeitgesteuert) {
    tor_summe = summe_fortschreiben(tor_summe, alt_zahl, z);
    tor_ueber = tor_ueber || v;
    tor_takte = tor_takte + 1;
    if (tor_takte >= summe_torzeit) {
      tor_ergebnis = tor_summe;
      tor_ergebnis_ueber = tor_ueber;
      tor_fertig = true;
      tor_summe = 0;
      tor_ueber = verlust;  // a loss at this reading marks the next gate too
      tor_takte = 0;
    }
  } else if (laeuft) {
    summe = summe_fortschreiben(summe, alt_zahl, z);
    ueber = ueber || v;
  }
  alt_zahl = z;
}

void summe_schalten(bool ein) {
  const uint32_t maske = irq_sperren();
  an = false;
  if (ein) {
    zeitgesteuert = F1_funktion == MF_SUMME_ZEIT;
    ueberlauf_verlust_nehmen();
    alt_zahl = zahl_lesen();
    summe = 0;
    ueber = false;
    tor_summe = 0;
    tor_ueber = false;
    tor_takte = 0;
    davor = false;
    tor_fertig = false;
    laeuft = true;
    an = true;
    F1_mess_dauer = 0;  // the first result a gate from now
  }
  irq_wiederherstellen(maske);
}

void summe_durchlauf() {
  messergebnis e{};
  e.funktion = static_cast<mess_funktion_nr>(F1_funktion);
  e.stellen = static_cast<uint8_t>(F1_stellen);
  e.methode = mess_methode::ZWEI_STEMPEL;
  uint64_t n = 0;
  if (zeitgesteuert) {
    const uint32_t maske = irq_sperren();
    const bool fertig = tor_fertig;
    tor_fertig = false;
    n = tor_ergebnis;
    e.ueberlauf = tor_ergebnis_ueber;
    irq_wiederherstellen(maske);
    if (!fertig) {
      return;
    }
  } else {
    if (F1_mess_dauer < F1_messzeit) {
      return;
    }
    F1_mess_dauer = 0;
    const uint32_t maske = irq_sperren();
    n = summe;
    e.ueberlauf = ueber;
    irq_wiederherstellen(maske);
  }
  e.wert = e.ueberlauf ? __builtin_inf() : static_cast<double>(n);
  // the device time of a result is that of the last edge read (F1_end_zeit)
  uint32_t zahl = 0;
  get_time_count(&F1_end_zeit, &zahl);
  ergebnis_melden(e);
}

bool summe_torzeit_parameter(const char *p) {
  double s = 0.0;
  if (!parameter_zahl(p, &s)) {
    return false;
  }
  const double takte = s * static_cast<double>(SystemCoreClock) / tor_takt_zyklen(SystemCoreClock);
  if (!(takte >= 0.5 && takte < 100000.5)) {
    befehl_fehler(fehler::BEREICH);
    return false;
  }
  summe_torzeit = static_cast<uint32_t>(std::lround(takte));
  return true;
}

// STARt and STOP: a continuous count only (-221 otherwise). STOP takes the
// edges up to now and holds the count; STARt begins again from zero.
void summe_start(const befehl_aufruf &) {
  if (F1_funktion != MF_SUMME) {
    befehl_fehler(fehler::KONFLIKT);
    return;
  }
  const uint32_t maske = irq_sperren();
  ueberlauf_verlust_nehmen();
  alt_zahl = zahl_lesen();
  summe = 0;
  ueber = false;
  davor = false;
  laeuft = true;
  irq_wiederherstellen(maske);
}

void summe_stop(const befehl_aufruf &) {
  if (F1_funktion != MF_SUMME) {
    befehl_fehler(fehler::KONFLIKT);
    return;
  }
  const uint32_t maske = irq_sperren();
  if (laeuft) {
    const uint32_t z = zahl_lesen();
    summe = summe_fortschreiben(summe, alt_zahl, z);
    alt_zahl = z;
    ueber = ueber || ueberlauf_verlust_nehmen() || davor;
  }
  laeuft = false;
  irq_wiederherstellen(maske);
}
