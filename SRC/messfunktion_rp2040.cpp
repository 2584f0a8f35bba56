// Measurement functions: the table of what a gate can measure, the setting
// that selects one, and the commands that name them.

#include "messfunktion.h"

#include <cstdint>

#include "ausloesung.h"
#include "befehle.h"
#include "eingang2.h"
#include "einstellungen.h"
#include "f_zaehler.h"
#include "pulsbreite.h"
#include "statistik.h"
#include "summe.h"

uint8_t mess_funktion = EINST_MESS_FUNKTION;

namespace {
// The channel a CONFigure/MEASure of frequency or period named: (@1) F1,
// (@2) F2; 1 without a list.
uint8_t gewaehlter_kanal = 1;
bool kanal_parameter(const char *p) {
  if (p[0] != '(' || p[1] != '@') {
    befehl_fehler(fehler::PARAMETER_NICHT_ERLAUBT);  // no other parameter
    return false;
  }
  if ((p[2] == '1' || p[2] == '2') && p[3] == ')' && p[4] == '\0') {
    gewaehlter_kanal = static_cast<uint8_t>(p[2] - '0');
    return true;
  }
  befehl_fehler(fehler::WERT);  // a channel the counter does not have
  return false;
}
}  // namespace

// clang-format off
constexpr mess_funktion_eintrag MESS_FUNKTIONEN[MF_ANZAHL] = {
    // MF_FREQUENZ, MF_PERIODE: the frequency gate; its labels are DISPlay:FUNCtion's
    {"Hz", nullptr, kanal_parameter, nullptr, {"", ""}, WANDEL_F, 0},
    {"s", nullptr, kanal_parameter, nullptr, {"", ""}, WANDEL_F, 0},
    {"s", pulsbreite_auswerten, nullptr, nullptr, {" Pulsbreite F1  ", "    Signal?     "}, WANDEL_S, ERF_F1_STEIGEND},
    {"s", pulsbreite_auswerten, nullptr, nullptr, {"Pausenbreite F1 ", "    Signal?     "}, WANDEL_S, ERF_F1_STEIGEND},
    {"1", pulsbreite_auswerten, nullptr, nullptr, {"  Tastgrad F1   ", "    Signal?     "}, WANDEL_V, ERF_F1_STEIGEND},
    {"1", nullptr, nullptr, summe_durchlauf, {"  Zaehlung F1   ", ""}, WANDEL_N, 0},
    {"1", nullptr, summe_torzeit_parameter, summe_durchlauf, {"  Zaehlung F1   ", ""}, WANDEL_N, 0},
    // the second input's: a gate of their own (INC/eingang2.h)
    {"Hz", nullptr, nullptr, F2_messung, {"  Frequenz F2   ", "   Signal F2?   "}, WANDEL_F, 0},
    {"s", nullptr, nullptr, F2_messung, {"   Periode F2   ", "   Signal F2?   "}, WANDEL_S, 0},
    {"1", nullptr, nullptr, F2_messung, {"  Verh. F1/F2   ", "   Signal F2?   "}, WANDEL_Z, 0},
    {"s", nullptr, nullptr, F2_messung, {"Zeitint. F1->F2 ", "   Signal F2?   "}, WANDEL_S, 0},
    {"deg", nullptr, nullptr, F2_messung, {"  Phase F2/F1   ", "   Signal F2?   "}, WANDEL_G, 0},
};
// clang-format on

namespace {
constexpr bool sechzehn(const mess_funktion_eintrag &e) {
  return (e.titel[0][0] == '\0' || e.titel[0][15] != '\0') &&
         (e.titel[1][0] == '\0' || e.titel[1][15] != '\0');
}
static_assert(sechzehn(MESS_FUNKTIONEN[MF_PULSBREITE]) && sechzehn(MESS_FUNKTIONEN[MF_PAUSENBREITE]) &&
                  sechzehn(MESS_FUNKTIONEN[MF_TASTGRAD]) && sechzehn(MESS_FUNKTIONEN[MF_SUMME]) &&
                  sechzehn(MESS_FUNKTIONEN[MF_F2_FREQUENZ]) && sechzehn(MESS_FUNKTIONEN[MF_F2_PERIODE]) &&
                  sechzehn(MESS_FUNKTIONEN[MF_VERHAELTNIS]) && sechzehn(MESS_FUNKTIONEN[MF_INTERVALL]) &&
                  sechzehn(MESS_FUNKTIONEN[MF_PHASE]),
              "display labels of 16 characters");
constexpr uint32_t namen_zahl(const char *s) {
  uint32_t n = 1;
  for (; *s != '\0'; s++) {
    n += *s == '|' ? 1u : 0u;
  }
  return n;
}
static_assert(namen_zahl(MESS_FUNKTION_NAMEN) == MF_ANZAHL, "one name per function");
}  // namespace

const mess_funktion_eintrag &funktion_von(mess_funktion_nr f) {
  return MESS_FUNKTIONEN[f < MF_ANZAHL ? f : MF_FREQUENZ];
}

double funktion_lesung(mess_funktion_nr f, double wert) {
  if (!frequenz_tor(f)) {
    return wert;
  }
  const bool zahl = wert > 0.0 && wert < 1.7e308;
  return mess_funktion == MF_PERIODE && zahl ? 1.0 / wert : wert;
}

const char *funktion_einheit(mess_funktion_nr f) {
  return frequenz_tor(f) ? funktion_von(static_cast<mess_funktion_nr>(mess_funktion)).einheit
                         : funktion_von(f).einheit;
}

uint8_t funktion_name(uint32_t n, const char **name) {
  return name_holen(MESS_FUNKTION_NAMEN, n, name);
}

void funktion_anwenden() {
  if (mess_funktion >= MF_ANZAHL) {
    mess_funktion = MF_FREQUENZ;
  }
  const auto alt = static_cast<mess_funktion_nr>(F1_funktion);
  const auto neu = static_cast<mess_funktion_nr>(mess_funktion);
  if (alt == neu || (frequenz_tor(alt) && frequenz_tor(neu))) {
    F1_funktion = mess_funktion;
    return;  // frequency and period: views of one gate, as they always were
  }
  statistik_leeren();
  F1_neu_starten();  // the next result is one of the new function, from a fresh gate
}

// ---- commands ------------------------------------------------------------------

// CONFigure?: the function's node in short form ("FREQ", "PER").
void funktion_konf_abfrage(const befehl_aufruf &) {
  const char *name = nullptr;
  const uint8_t l = funktion_name(mess_funktion, &name);
  char t[24];
  uint8_t n = 0;
  for (uint8_t i = 0; i < l && n < sizeof t - 1; i++) {
    if (!(name[i] >= 'a' && name[i] <= 'z')) {
      t[n++] = name[i];
    }
  }
  t[n] = '\0';
  antwort_text(t);
}

namespace {
bool konfigurieren(mess_funktion_nr f, const befehl_aufruf &a) {
  const mess_funktion_eintrag &e = funktion_von(f);
  gewaehlter_kanal = 1;
  if (*a.parameter != '\0') {
    if (e.parameter == nullptr) {
      befehl_fehler(fehler::PARAMETER_NICHT_ERLAUBT);
      return false;
    }
    if (!e.parameter(a.parameter)) {
      return false;
    }
  }
  if (gewaehlter_kanal == 2) {
    f = f == MF_FREQUENZ ? MF_F2_FREQUENZ : MF_F2_PERIODE;  // frequency or period of F2
  }
  mess_funktion = f;
  funktion_anwenden();
  return true;
}
}  // namespace

void funktion_konfigurieren(mess_funktion_nr f, const befehl_aufruf &a) {
  konfigurieren(f, a);
}

void funktion_messen(mess_funktion_nr f, const befehl_aufruf &a) {
  if (konfigurieren(f, a)) {
    ausl_read(a);
  }
}
