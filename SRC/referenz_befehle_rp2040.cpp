// Commands of the time base correction: the correction and the 1PPS state
// queried, the correction set by hand, a calibration against a known
// frequency on F1 started and its outcome queried. Saving goes with the
// other settings (*SAV 0, SYSTem:SAVe).

#include "referenz_befehle.h"

#include <cstdint>

#include "befehle.h"
#include "referenz.h"

namespace {

// One reply item of several values: each joined to the last by ','.
constexpr uint32_t TEXT_MAX = 64;
struct antwort {
  char t[TEXT_MAX];
  char *z = t;
  void komma() {
    if (z != t) {
      *z++ = ',';
    }
  }
  void text(const char *s) {
    komma();
    while (*s != '\0') {
      *z++ = *s++;
    }
  }
  void ganz(int32_t v) {
    komma();
    if (v < 0) {
      *z++ = '-';
    }
    auto u = static_cast<uint32_t>(v < 0 ? -(v + 1) : v) + (v < 0 ? 1u : 0u);
    char ziffern[10];
    int n = 0;
    do {
      ziffern[n++] = static_cast<char>('0' + u % 10u);
      u /= 10u;
    } while (u != 0);
    while (n > 0) {
      *z++ = ziffern[--n];
    }
  }
  void fest(double x);
  void senden() {
    *z = '\0';
    antwort_text(t);
  }
};

// x with three decimals ("-1234.500"); values beyond 10^12 are written as
// 999999999999.999, which no correction or uncertainty reaches.
void antwort::fest(double x) {
  komma();
  if (x < 0.0) {
    *z++ = '-';
    x = -x;
  }
  if (!(x < 1e12)) {
    x = 999999999999.999;
  }
  // x >= 0 here: adding a half rounds to the nearest thousandth
  const auto tausendstel = static_cast<uint64_t>(x * 1000.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
  const uint64_t ganze = tausendstel / 1000u;
  char ziffern[13];
  int n = 0;
  uint64_t g = ganze;
  do {
    ziffern[n++] = static_cast<char>('0' + g % 10u);
    g /= 10u;
  } while (g != 0);
  while (n > 0) {
    *z++ = ziffern[--n];
  }
  *z++ = '.';
  const auto rest = static_cast<uint32_t>(tausendstel % 1000u);
  *z++ = static_cast<char>('0' + rest / 100u);
  *z++ = static_cast<char>('0' + (rest / 10u) % 10u);
  *z++ = static_cast<char>('0' + rest % 10u);
}

void fest_antworten(double x) {
  antwort a;
  a.fest(x);
  a.senden();
}

int16_t fehler_von(referenz_antwort r) {
  switch (r) {
    case REF_OK:
      return fehler::KEIN;
    case REF_PPS_GERASTET:
      return fehler::KONFLIKT;
    case REF_KEIN_SIGNAL:
      return fehler::DATEN_VERALTET;
    case REF_AUSSER_BEREICH:
    default:
      return fehler::BEREICH;
  }
}

// MINimum / MAXimum / DEFault of the correction, or false.
bool grenze(const char *p, double *v) {
  if (parameter_ist(p, "MINimum")) {
    *v = -REF_GRENZE_PPB;
  } else if (parameter_ist(p, "MAXimum")) {
    *v = REF_GRENZE_PPB;
  } else if (parameter_ist(p, "DEFault")) {
    *v = 0.0;
  } else {
    return false;
  }
  return true;
}

bool ohne_parameter(const befehl_aufruf &a) {
  if (*a.parameter != '\0') {
    befehl_fehler(fehler::PARAMETER_NICHT_ERLAUBT);
    return false;
  }
  return true;
}

}  // namespace

void rosc_korrektur(const befehl_aufruf &a) {
  double ppb = 0.0;
  if (a.abfrage) {
    if (*a.parameter == '\0') {
      fest_antworten(ref_korrektur_ppb);
    } else if (grenze(a.parameter, &ppb)) {
      fest_antworten(ppb);
    } else {
      befehl_fehler(fehler::PARAMETER_NICHT_ERLAUBT);
    }
    return;
  }
  if (!grenze(a.parameter, &ppb) && !parameter_zahl(a.parameter, &ppb)) {
    return;
  }
  const int16_t f = fehler_von(referenz_setzen_ppb(ppb));
  if (f != fehler::KEIN) {
    befehl_fehler(f);
  }
}

void rosc_unsicherheit(const befehl_aufruf &a) {
  if (ohne_parameter(a)) {
    fest_antworten(ref_unsicherheit_ppb);
  }
}

void rosc_quelle(const befehl_aufruf &a) {
  static const char *const namen[] = {"NONE", "PPS", "CAL", "MAN", "SAV"};
  if (ohne_parameter(a)) {
    antwort_text(ref_quelle < sizeof namen / sizeof namen[0] ? namen[ref_quelle] : "NONE");
  }
}

void rosc_pps(const befehl_aufruf &a) {
  if (!ohne_parameter(a)) {
    return;
  }
  antwort r;
  r.text(ref_zustand == REF_EINGERASTET ? "LOCKED" : ref_zustand == REF_RASTET ? "LOCKING" : "NONE");
  r.ganz(ref_zustand == REF_KEIN_PPS ? 0 : ref_fenster);
  r.senden();
}

void rosc_pps_verworfen(const befehl_aufruf &a) {
  if (ohne_parameter(a)) {
    antwort_zahl(static_cast<int32_t>(ref_verworfen & 0x7FFFFFFFu));
  }
}

// "CAL:ROSC <Hz>[,<results>]" starts, "CAL:ROSC?" tells how the last went:
// NONE, RUN,<results to come>, DONE,<ppb>,<uncertainty>, FAIL,<error>.
void kal_rosc(const befehl_aufruf &a) {
  if (a.abfrage) {
    if (!ohne_parameter(a)) {
      return;
    }
    antwort r;
    switch (ref_kal_ausgang) {
      case KAL_LAEUFT:
        r.text("RUN");
        r.ganz(static_cast<int32_t>(ref_kal_rest));
        break;
      case KAL_FERTIG:
        r.text("DONE");
        r.fest(ref_korrektur_ppb);
        r.fest(ref_unsicherheit_ppb);
        break;
      case KAL_BEREICH:
      case KAL_ABGEBROCHEN:
      case KAL_GERASTET:
        r.text("FAIL");
        r.ganz(ref_kal_ausgang == KAL_BEREICH    ? fehler::BEREICH
               : ref_kal_ausgang == KAL_GERASTET ? fehler::KONFLIKT
                                                 : fehler::DATEN_VERALTET);
        break;
      default:
        r.text("NONE");
        break;
    }
    r.senden();
    return;
  }
  // the frequency, then after a comma the number of results
  char frequenz[40];
  const char *p = a.parameter;
  uint8_t n = 0;
  while (*p != '\0' && *p != ',' && n < sizeof frequenz - 1) {
    frequenz[n++] = *p++;
  }
  while (n > 0 && (frequenz[n - 1] == ' ' || frequenz[n - 1] == '\t')) {
    n--;
  }
  frequenz[n] = '\0';
  if (*p != '\0' && *p != ',') {
    befehl_fehler(fehler::WERT);  // a frequency text longer than any number
    return;
  }
  double hz = 0.0;
  if (!parameter_zahl(frequenz, &hz)) {
    return;
  }
  uint32_t anzahl = KAL_ANZAHL_VORGABE;
  if (*p == ',') {
    p++;
    while (*p == ' ' || *p == '\t') {
      p++;
    }
    if (!parameter_ganz(p, 1, KAL_ANZAHL_MAX, &anzahl)) {
      return;
    }
  }
  const int16_t f = fehler_von(referenz_kalibrieren(hz, anzahl));
  if (f != fehler::KEIN) {
    befehl_fehler(f);
  }
}
