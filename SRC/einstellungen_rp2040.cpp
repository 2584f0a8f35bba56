// The settings table, made of the one list in INC/einstellungen.h: what the
// command interface, *RST and the settings store know of each setting.

#include "einstellungen.h"

#include <cstdint>

#include "ausloesung.h"
#include "befehle.h"
#include "eingang2.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "lcd.h"
#include "messfunktion.h"
#include "referenz.h"
#include "speicher.h"
#include "statistik.h"
#include "summe.h"
#include "usb.h"

namespace {

constexpr uint8_t feld_groesse(feld_art a) {
  return a == ART_U8 || a == ART_I8 ? 1 : a == ART_F64 ? 8 : 4;
}

// The record type of a global, from its C++ type.
constexpr feld_art art_von(const uint8_t &) {
  return ART_U8;
}
constexpr feld_art art_von(const int8_t &) {
  return ART_I8;
}
constexpr feld_art art_von(const uint32_t &) {
  return ART_U32;
}
constexpr feld_art art_von(const int32_t &) {
  return ART_I32;
}
constexpr feld_art art_von(const double &) {
  return ART_F64;
}

void kontrast_anwenden() {
  setze_kontrast(lcd_kontrast);
}

int16_t intervall_fehler(intervall i) {
  switch (i) {
    case intervall::ERLAUBT:
      return fehler::KEIN;
    case intervall::REIHENFOLGE:
      return fehler::KONFLIKT;
    case intervall::ZU_LANG:
      break;
  }
  return fehler::BEREICH;
}

// the checks of the list's pruefen column
int16_t messzeit_pruefen(uint32_t v) {
  return intervall_fehler(intervall_pruefen(v, F1_timeout, SystemCoreClock));
}
int16_t timeout_pruefen(uint32_t v) {
  return intervall_fehler(intervall_pruefen(F1_messzeit, v, SystemCoreClock));
}

}  // namespace

#define EINST_WERT_OPTION(NAME, vorgabe) EINST_##NAME
#define EINST_WERT_FEST(NAME, vorgabe) vorgabe
#define EINST_TABELLE(NAME, quelle, vorgabe, global, unten, oben, platz, kopf, form, text, pruefen, danach) \
  {&(global),                                                                                               \
   (kopf),                                                                                                  \
   (pruefen),                                                                                               \
   (danach),                                                                                                \
   (form),                                                                                                  \
   static_cast<int32_t>(unten),                                                                             \
   static_cast<uint32_t>(oben),                                                                             \
   static_cast<uint32_t>(EINST_WERT_##quelle(NAME, vorgabe)),                                               \
   art_von(global),                                                                                         \
   (platz)},
constexpr einstellung EINSTELLUNGEN[] = {EINSTELLUNGEN_LISTE(EINST_TABELLE)};
#undef EINST_TABELLE

namespace {

constexpr uint8_t ANZAHL = sizeof EINSTELLUNGEN / sizeof EINSTELLUNGEN[0];

// The record's fields: the lines with a slot, in slot order.
struct satz_ordnung {
  uint8_t zeile[ANZAHL];
  uint8_t anzahl;
};
constexpr satz_ordnung satz_felder() {
  satz_ordnung o{};
  for (uint8_t platz = 0; platz < ANZAHL; platz++) {
    for (uint8_t i = 0; i < ANZAHL; i++) {
      if (EINSTELLUNGEN[i].platz == platz) {
        o.zeile[o.anzahl++] = i;
      }
    }
  }
  return o;
}
constexpr satz_ordnung FELDER = satz_felder();

constexpr uint32_t werte_laenge() {
  uint32_t n = 0;
  for (uint8_t k = 0; k < FELDER.anzahl; k++) {
    n += feld_groesse(EINSTELLUNGEN[FELDER.zeile[k]].typ);
  }
  return n;
}
constexpr bool tabelle_stimmig() {
  uint8_t mit_platz = 0;
  for (const einstellung &e : EINSTELLUNGEN) {
    if (!(e.unten <= static_cast<int64_t>(e.vorgabe) && e.vorgabe <= e.oben)) {
      return false;
    }
    if (e.platz != KEIN_PLATZ) {
      mit_platz++;
    }
    // a bit line's byte is stored by the line of its whole variable
    if (e.form.maske != 0 && (e.platz != KEIN_PLATZ || feld_groesse(e.typ) != 1)) {
      return false;
    }
    // commands take integers of up to 32 bits, not below 0
    if (e.form.art != einst_art::KEINE && (e.typ == ART_F64 || e.typ == ART_I32 || e.unten < 0)) {
      return false;
    }
  }
  return mit_platz == FELDER.anzahl;  // slots 0, 1, 2, ... each once
}
static_assert(werte_laenge() <= SATZ_DATEN, "the values must fit one record");
static_assert(
    tabelle_stimmig(),
    "every build value lies in its range, slots run 0, 1, 2, ... once each, bit lines have no slot");

// A field's value as a number, from its bytes (little-endian, as in memory).
double als_zahl(const einstellung &e, const uint8_t *p) {
  uint64_t roh = 0;
  for (uint32_t i = 0; i < feld_groesse(e.typ); i++) {
    roh |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  switch (e.typ) {
    case ART_U8:
    case ART_U32:
      return static_cast<double>(roh);
    case ART_I8:
      return static_cast<double>(static_cast<int8_t>(roh));
    case ART_I32:
      return static_cast<double>(static_cast<int32_t>(roh));
    case ART_F64:
      return __builtin_bit_cast(double, roh);
  }
  return 0.0;
}

// The build value into the global (a bit line: never, its byte's line does).
void vorgabe_ablegen(const einstellung &e) {
  if (e.typ == ART_F64) {
    *static_cast<double *>(e.ort) = static_cast<double>(e.vorgabe);
  } else if (feld_groesse(e.typ) == 1) {
    *static_cast<uint8_t *>(e.ort) = static_cast<uint8_t>(e.vorgabe);
  } else {
    *static_cast<uint32_t *>(e.ort) = e.vorgabe;
  }
}

bool im_bereich(const einstellung &e, const uint8_t *p) {
  const double x = als_zahl(e, p);
  return static_cast<double>(e.unten) <= x && x <= static_cast<double>(e.oben);  // false for not-a-number too
}

bool erlaubt(const einstellung &e, uint32_t v) {
  return e.pruefen == nullptr || e.pruefen(v) == fehler::KEIN;
}

}  // namespace

const uint8_t EINSTELLUNGEN_ANZAHL = ANZAHL;

uint32_t einst_lesen(const einstellung &e) {
  uint32_t v =
      feld_groesse(e.typ) == 1 ? *static_cast<const uint8_t *>(e.ort) : *static_cast<const uint32_t *>(e.ort);
  if (e.form.maske != 0) {
    v = (v & e.form.maske) != 0 ? 1 : 0;
  }
  return v;
}

void einst_schreiben(const einstellung &e, uint32_t v) {
  if (feld_groesse(e.typ) == 1) {
    auto *b = static_cast<uint8_t *>(e.ort);
    if (e.form.maske != 0) {
      v = v != 0 ? (*b | e.form.maske) : (*b & static_cast<uint8_t>(~e.form.maske));
    }
    *b = static_cast<uint8_t>(v);
  } else {
    *static_cast<uint32_t *>(e.ort) = v;
  }
}

// The current value is allowed; the allowed values around it form one run
// (for gate and timeout the rule is monotonic on each side), so the edge of
// the run towards `ende` (an end of the range) is found by halving between
// the current value and that end.
namespace {
uint32_t rand_suchen(const einstellung &e, uint32_t ende) {
  if (erlaubt(e, ende)) {
    return ende;
  }
  uint32_t gut = einst_lesen(e);
  while ((gut > ende ? gut - ende : ende - gut) > 1u) {
    const uint32_t mitte = gut > ende ? ende + (gut - ende) / 2u : gut + (ende - gut) / 2u;
    if (erlaubt(e, mitte)) {
      gut = mitte;
    } else {
      ende = mitte;
    }
  }
  return gut;
}
}  // namespace

uint32_t einst_min(const einstellung &e) {
  return rand_suchen(e, static_cast<uint32_t>(e.unten));
}

uint32_t einst_max(const einstellung &e) {
  return rand_suchen(e, static_cast<uint32_t>(e.oben));
}

bool einstellungen_gueltig() {
  for (const einstellung &e : EINSTELLUNGEN) {
    if (e.form.maske != 0) {
      continue;  // a bit of a byte its own line checks
    }
    if (!im_bereich(e, static_cast<const uint8_t *>(e.ort)) ||
        (e.typ != ART_F64 && !erlaubt(e, einst_lesen(e)))) {
      return false;
    }
  }
  return true;
}

void einstellungen_standard() {
  for (const einstellung &e : EINSTELLUNGEN) {
    if (e.form.maske == 0) {
      vorgabe_ablegen(e);
    }
  }
}

uint32_t einstellungen_werte(uint8_t *werte) {
  uint32_t stelle = 0;
  for (uint8_t k = 0; k < FELDER.anzahl; k++) {
    const einstellung &e = EINSTELLUNGEN[FELDER.zeile[k]];
    const auto *quelle = static_cast<const uint8_t *>(e.ort);
    for (uint32_t i = 0; i < feld_groesse(e.typ); i++) {
      werte[stelle++] = quelle[i];
    }
  }
  return stelle;
}

void einstellungen_uebernehmen(const uint8_t *werte, uint32_t laenge) {
  bool abgewiesen = false;
  uint32_t stelle = 0;
  for (uint8_t k = 0; k < FELDER.anzahl; k++) {
    const einstellung &e = EINSTELLUNGEN[FELDER.zeile[k]];
    if (stelle + feld_groesse(e.typ) > laenge) {
      vorgabe_ablegen(e);  // a record of an older firmware
    } else if (im_bereich(e, werte + stelle)) {
      auto *ziel = static_cast<uint8_t *>(e.ort);
      for (uint32_t i = 0; i < feld_groesse(e.typ); i++) {
        ziel[i] = werte[stelle + i];
      }
    } else {
      vorgabe_ablegen(e);
      abgewiesen = true;
    }
    stelle += feld_groesse(e.typ);
  }
  // The checks against the clock and each other, all on the loaded values
  // first: the refused ones take their build values; should one still be
  // refused then (by a loaded partner), every checked setting takes its
  // build value, which the build check allows at either clock.
  bool abgelehnt[ANZAHL] = {};
  for (uint8_t i = 0; i < ANZAHL; i++) {
    abgelehnt[i] = !erlaubt(EINSTELLUNGEN[i], einst_lesen(EINSTELLUNGEN[i]));
  }
  for (uint8_t i = 0; i < ANZAHL; i++) {
    if (abgelehnt[i]) {
      vorgabe_ablegen(EINSTELLUNGEN[i]);
      abgewiesen = true;
    }
  }
  bool noch = false;
  for (const einstellung &e : EINSTELLUNGEN) {
    noch = noch || !erlaubt(e, einst_lesen(e));
  }
  if (noch) {
    for (const einstellung &e : EINSTELLUNGEN) {
      if (e.pruefen != nullptr) {
        vorgabe_ablegen(e);
      }
    }
  }
  if (abgewiesen) {
    befehl_fehler(fehler::BEREICH);
  }
}
