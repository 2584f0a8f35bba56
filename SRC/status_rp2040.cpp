// Status reporting: the status byte, the standard event status register and
// the OPERation / QUEStionable registers, with their commands.
//
// Conditions are taken from the state of the other modules whenever a
// status query runs and whenever the trigger system takes a reading or
// changes its state (status_aktualisieren), so the event registers latch
// every change that lasts from one of those moments to the next.

#include "status.h"

#include <cstdint>

#include "ausloesung.h"
#include "befehle.h"
#include "einstellungen.h"
#include "f_zaehler.h"
#include "referenz.h"
#include "reg_zugriff.h"

namespace {

uint8_t esr = ESR_EIN;  // power on: the first *ESR? reports it
uint8_t ese = 0;
uint8_t sre = 0;

struct register_satz {
  uint16_t zustand;   // condition as last seen
  uint16_t ereignis;  // latched positive transitions
  uint16_t freigabe;  // enable
};
register_satz oper{0, 0, 0};
register_satz ques{0, 0, 0};

uint16_t oper_zustand() {
  uint16_t z = 0;
  if (ref_kal_rest != 0) {
    z |= OPER_KALIBRIERT;
  }
  const uint8_t a = ausl_zustand;
  if (a == AUSL_MISST) {
    z |= OPER_MISST;
  } else if (a == AUSL_WARTET) {
    z |= OPER_WARTET;
  }
  return z;
}

uint16_t ques_zustand() {
  uint16_t z = 0;
  // A 1PPS that is locking or has gone away (correction held): the time
  // base is not locked to it. Never seen: nothing to lock to.
  if (ref_quelle == REF_QUELLE_PPS ? ref_zustand != REF_EINGERASTET : ref_zustand == REF_RASTET) {
    z |= QUES_REFERENZ;
  }
  if (F1_ergebnis_gueltig == 0) {
    z |= QUES_KEIN_SIGNAL;
  } else if (F1_ueberlauf != 0) {
    z |= QUES_UEBERLAUF;
  }
  if (speicher_verloren != 0) {
    z |= QUES_SPEICHER;
  }
  return z;
}

void uebernehmen(register_satz &r, uint16_t neu) {
  r.ereignis = static_cast<uint16_t>(r.ereignis | (neu & ~r.zustand));
  r.zustand = neu;
}

// 0..65535, as the 16-bit registers take it (bit 15 is never set).
bool maske_lesen(const befehl_aufruf &a, uint32_t max, uint32_t *v) {
  return parameter_ganz(a.parameter, 0, max, v);
}

void register_antwort(uint16_t v) {
  antwort_zahl(v);
}

}  // namespace

void status_aktualisieren() {
  uebernehmen(oper, oper_zustand());
  uebernehmen(ques, ques_zustand());
}

void status_fehler(int16_t nummer) {
  if (nummer <= -100 && nummer > -200) {
    esr |= ESR_BEFEHL;
  } else if (nummer <= -200 && nummer > -300) {
    esr |= ESR_AUSF;
  } else if (nummer <= -300 && nummer > -400) {
    esr |= ESR_GERAET;
  } else if (nummer <= -400 && nummer > -500) {
    esr |= ESR_ABFRAGE;
  }
}

void status_ques_ereignis(uint16_t bits) {
  ques.ereignis = static_cast<uint16_t>(ques.ereignis | bits);
}

void status_opc() {
  esr |= ESR_OPC;
}

void status_loeschen() {
  esr = 0;
  status_aktualisieren();
  oper.ereignis = 0;
  ques.ereignis = 0;
}

uint8_t status_byte() {
  status_aktualisieren();
  uint8_t b = 0;
  if (befehle_fehler_anzahl() > 0) {
    b |= STB_FEHLER;
  }
  if ((ques.ereignis & ques.freigabe) != 0) {
    b |= STB_QUES;
  }
  if (befehle_antwort_offen()) {
    b |= STB_NACHRICHT;
  }
  if ((esr & ese) != 0) {
    b |= STB_ESB;
  }
  if ((oper.ereignis & oper.freigabe) != 0) {
    b |= STB_OPER;
  }
  if ((b & sre) != 0) {
    b |= STB_RQS;
  }
  return b;
}

// ---- handlers -----------------------------------------------------------------

void stat_ese(const befehl_aufruf &a) {
  uint32_t v = 0;
  if (a.abfrage) {
    antwort_zahl(ese);
  } else if (maske_lesen(a, 255, &v)) {
    ese = static_cast<uint8_t>(v);
  }
}

void stat_esr(const befehl_aufruf &) {
  const uint8_t v = esr;
  esr = 0;
  antwort_zahl(v);
}

// Bit 6 cannot be enabled (IEEE 488.2): it is ignored when given.
void stat_sre(const befehl_aufruf &a) {
  uint32_t v = 0;
  if (a.abfrage) {
    antwort_zahl(sre);
  } else if (maske_lesen(a, 255, &v)) {
    sre = static_cast<uint8_t>(v & ~static_cast<uint32_t>(STB_RQS));
  }
}

void stat_stb(const befehl_aufruf &) {
  antwort_zahl(status_byte());
}

// Self test, without disturbing the measurement: the capture state machines
// (1PPS, F1's falling and rising edges, the phase watch) and their DMA
// channels run (bit 0), the gate tick runs (bit 1), every setting lies in
// its range (bit 2). 0: passed.
void stat_tst(const befehl_aufruf &) {
  int32_t ergebnis = 0;
  constexpr uint32_t MASCHINEN =
      PIO0::CTRL_SM0_ENABLE | PIO0::CTRL_SM1_ENABLE | PIO0::CTRL_SM2_ENABLE | PIO0::CTRL_SM3_ENABLE;
  if ((reg_lesen(PIO0::CTRL) & MASCHINEN) != MASCHINEN ||
      (reg_lesen(DMA::CH0_CTRL_TRIG) & DMA::CTRL_EN) == 0 ||
      (reg_lesen(DMA::ch_ctrl_trig(2)) & DMA::CTRL_EN) == 0) {
    ergebnis |= 1;
  }
  if ((reg_lesen(PWM::CH0_CSR) & PWM::CSR_EN) == 0 || (reg_lesen(PWM::INTE) & 1u) == 0) {
    ergebnis |= 2;
  }
  if (!einstellungen_gueltig()) {
    ergebnis |= 4;
  }
  antwort_zahl(ergebnis);
}

void stat_oper_ereignis(const befehl_aufruf &) {
  status_aktualisieren();
  const uint16_t v = oper.ereignis;
  oper.ereignis = 0;
  register_antwort(v);
}
void stat_oper_zustand(const befehl_aufruf &) {
  status_aktualisieren();
  register_antwort(oper.zustand);
}
void stat_oper_freigabe(const befehl_aufruf &a) {
  uint32_t v = 0;
  if (a.abfrage) {
    register_antwort(oper.freigabe);
  } else if (maske_lesen(a, 32767, &v)) {
    oper.freigabe = static_cast<uint16_t>(v);
  }
}
void stat_ques_ereignis(const befehl_aufruf &) {
  status_aktualisieren();
  const uint16_t v = ques.ereignis;
  ques.ereignis = 0;
  register_antwort(v);
}
void stat_ques_zustand(const befehl_aufruf &) {
  status_aktualisieren();
  register_antwort(ques.zustand);
}
void stat_ques_freigabe(const befehl_aufruf &a) {
  uint32_t v = 0;
  if (a.abfrage) {
    register_antwort(ques.freigabe);
  } else if (maske_lesen(a, 32767, &v)) {
    ques.freigabe = static_cast<uint16_t>(v);
  }
}

// STATus:PRESet: the OPERation and QUEStionable enables to 0 (SCPI); the
// 488.2 registers are left alone.
void stat_preset(const befehl_aufruf &) {
  oper.freigabe = 0;
  ques.freigabe = 0;
}

// Every error waiting, oldest first, joined by ','; "0,"No error"" when none.
void syst_err_alle(const befehl_aufruf &) {
  char t[BEFEHL_FEHLER_PLAETZE * BEFEHL_FEHLER_TEXT];
  char *z = t;
  do {
    if (z != t) {
      *z++ = ',';
    }
    z = befehl_fehler_schreiben(z);
  } while (befehle_fehler_anzahl() > 0);
  *z = '\0';
  antwort_text(t);
}
