// Trigger model and reading memory: which results become readings, where
// they are kept, and the queries that return them (FETCh?, READ?,
// MEASure?, DATA:POINts?, DATA:REMove?, R?) in NR3 with the digits their
// uncertainty needs.

#include "ausloesung.h"

#include <cstdint>

#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "messfunktion.h"
#include "reg_zugriff.h"
#include "statistik.h"
#include "status.h"

uint8_t strom_format = STROM_TEXT;
uint32_t proben_anzahl = 1;
uint8_t ausl_quelle = QUELLE_SOFORT;
uint8_t init_dauernd = 1;
uint8_t ausl_zustand = AUSL_RUHE;
uint32_t speicher_verloren = 0;

namespace {

constexpr uint32_t MASKE = SPEICHER_PLAETZE - 1;

// The memory: readings with the digits each needs and the function that
// made it. geschrieben and gelesen count readings since power-on; stored are
// those from gelesen on.
OHNE_ANFANGSWERT double werte[SPEICHER_PLAETZE];
OHNE_ANFANGSWERT uint8_t stellen[SPEICHER_PLAETZE];
OHNE_ANFANGSWERT mess_funktion_nr funktionen[SPEICHER_PLAETZE];
uint32_t geschrieben = 0;
uint32_t gelesen = 0;

// The trigger under way, and the last one whose readings are complete.
uint32_t anfang = 0;       // index of its first reading
uint32_t genommen = 0;     // readings taken so far
uint32_t abschluesse = 0;  // triggers completed (or ended short) since power-on
struct ausloesung {
  bool gueltig;     // false: none since power-on or since the measurement restarted
  uint32_t anfang;  // index of its first reading
  uint32_t anzahl;  // readings taken
  uint32_t soll;    // readings asked for (more than anzahl: ended short)
};
ausloesung letzte{false, 0, 0, 0};
bool opc_wartet = false;  // *OPC given while an operation was pending

uint32_t gespeichert() {
  return geschrieben - gelesen;
}

void speicher_leeren() {
  gelesen = geschrieben;
  speicher_verloren = 0;
}

void speichern(double x, uint8_t s, mess_funktion_nr f) {
  werte[geschrieben & MASKE] = x;
  stellen[geschrieben & MASKE] = s;
  funktionen[geschrieben & MASKE] = f;
  geschrieben++;
  if (gespeichert() > SPEICHER_PLAETZE) {
    gelesen++;  // the oldest is overwritten
    speicher_verloren++;
    status_ques_ereignis(QUES_SPEICHER);
  }
}

void starten(bool leeren) {
  if (leeren) {
    speicher_leeren();
  }
  genommen = 0;
  anfang = geschrieben;
  ausl_zustand = ausl_quelle == QUELLE_BUS ? AUSL_WARTET : AUSL_MISST;
  status_aktualisieren();
}

void abschliessen() {
  letzte = {true, anfang, genommen, proben_anzahl};
  abschluesse++;
  ausl_zustand = AUSL_RUHE;
  if (init_dauernd != 0) {
    starten(false);
  }
  if (opc_wartet && !ausloesung_laeuft()) {
    opc_wartet = false;
    status_opc();
  }
  status_aktualisieren();
}

// ---- NR3 ---------------------------------------------------------------------------

// 10^0 .. 10^22 are exact doubles.
constexpr double ZEHNER[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// x * 10^e with one rounding for |e| <= 22 (an exact power of ten), more
// beyond (values far outside any result).
double mal_zehn_hoch(double x, int e) {
  while (e > 22) {
    x *= 1e22;
    e -= 22;
  }
  while (e < -22) {
    x /= 1e22;
    e += 22;
  }
  return e >= 0 ? x * ZEHNER[e] : x / ZEHNER[-e];
}

// y >= 0 to the nearest integer (a half up); y - n is exact below 2^53.
uint64_t gerundet(double y) {
  auto n = static_cast<uint64_t>(y);
  if (y - static_cast<double>(n) >= 0.5) {
    n++;
  }
  return n;
}

char *text(char *z, const char *s) {
  while (*s != '\0') {
    *z++ = *s++;
  }
  *z = '\0';
  return z;
}

}  // namespace

char *nr3_schreiben(char *z, double x, uint8_t st) {
  if (x != x) {
    return text(z, "9.91E+37");
  }
  if (x > 1.7e308) {
    return text(z, "9.9E+37");
  }
  if (x < -1.7e308) {
    return text(z, "-9.9E+37");
  }
  if (x < 0.0) {
    *z++ = '-';
    x = -x;
  }
  const int d = st < 1 ? 1 : (st > 15 ? 15 : st);
  if (x == 0.0) {
    *z++ = '0';
    return text(z, "E+0");
  }
  // decimal exponent of x: 10^e <= x < 10^(e+1), from a first guess
  int e = 0;
  double m = x;
  while (m >= 1e16) {
    m /= 1e16;
    e += 16;
  }
  while (m < 1.0) {
    m *= 1e16;
    e -= 16;
  }
  while (m >= 10.0) {
    m /= 10.0;
    e++;
  }
  // the d digits as an integer, rounded once from x scaled by an exact
  // power; the exponent corrected where the guess's roundings missed it
  const auto grenze = static_cast<uint64_t>(ZEHNER[d]);
  auto n = gerundet(mal_zehn_hoch(x, d - 1 - e));
  if (n < grenze / 10u) {
    e--;
    n = gerundet(mal_zehn_hoch(x, d - 1 - e));
  }
  if (n >= grenze) {
    e++;
    n = gerundet(mal_zehn_hoch(x, d - 1 - e));
    n = n >= grenze ? grenze / 10u : n;  // 9.99..95 rounds up to 1.0..0E+(e+1)
  }
  char ziffern[16];
  char *ende = befehl_zahl_schreiben(ziffern, n);
  *z++ = ziffern[0];
  if (ende - ziffern > 1) {
    *z++ = '.';
    for (const char *p = ziffern + 1; p < ende; p++) {
      *z++ = *p;
    }
  }
  *z++ = 'E';
  *z++ = e < 0 ? '-' : '+';
  return befehl_zahl_schreiben(z, static_cast<uint64_t>(e < 0 ? -e : e));
}

// Rounding to d digits moves a value by at most half a unit of its last
// digit, 0.5 x 10^(1-d) of the value relative (leading digit 1): below a
// tenth of the uncertainty when relativ >= 5 x 10^(1-d). The same digits
// serve the frequency and the period (1/f has the same relative uncertainty).
// Compared as the doubles' bit patterns, which order positive doubles as
// their values: a few cycles per step where a double comparison takes
// hundreds (this runs for every result).
namespace {
constexpr double SCHWELLE[15] = {5.0,  0.5,  5e-2,  5e-3,  5e-4,  5e-5,  5e-6, 5e-7,
                                 5e-8, 5e-9, 5e-10, 5e-11, 5e-12, 5e-13, 5e-14};
}  // namespace

uint8_t nr3_stellen(double relativ) {
  if (!(relativ > 0.0)) {
    return 15;  // zero or not-a-number: all a double holds
  }
  const auto bits = __builtin_bit_cast(uint64_t, relativ);
  uint8_t d = 1;
  while (d < 15 && bits < __builtin_bit_cast(uint64_t, SCHWELLE[d - 1])) {
    d++;
  }
  return d;
}

namespace {

// A reading as the reply gives it: a frequency gate's as frequency or
// period (CONFigure), another function's value as it is.
char *lesung_schreiben(char *z, double f, uint8_t s, mess_funktion_nr fn) {
  return nr3_schreiben(z, funktion_lesung(fn, f), s);
}

// Items of a reply joined by ','; the reply goes out in pieces, so that a
// thousand readings need no buffer of their size.
struct liste {
  char t[64];
  bool erstes = true;
  void lesung(double f, uint8_t s, mess_funktion_nr fn) {
    char *z = t;
    if (!erstes) {
      *z++ = ',';
    }
    erstes = false;
    lesung_schreiben(z, f, s, fn);
    antwort_stueck(t);
  }
};

// FETCh?: the readings of the last trigger, the missing ones of a trigger
// that ended short (the measurement restarted) as not-a-number with -230.
void letzte_antworten() {
  if (!letzte.gueltig || geschrieben - letzte.anfang > SPEICHER_PLAETZE) {
    befehl_fehler(fehler::DATEN_VERALTET);
    antwort_text("9.91E+37");
    return;
  }
  antwort_beginnen();
  liste l;
  for (uint32_t i = 0; i < letzte.anzahl; i++) {
    const uint32_t k = (letzte.anfang + i) & MASKE;
    l.lesung(werte[k], stellen[k], funktionen[k]);
  }
  if (letzte.anzahl < letzte.soll) {
    befehl_fehler(fehler::DATEN_VERALTET);
    for (uint32_t i = letzte.anzahl; i < letzte.soll; i++) {
      l.lesung(__builtin_nan(""), 1, MF_FREQUENZ);
    }
  }
}

// A wait for the readings of a trigger: done when one more has completed
// than `vorher`.
bool trigger_fertig(uint32_t vorher) {
  if (abschluesse == vorher) {
    return false;
  }
  letzte_antworten();
  return true;
}

bool nichts_laeuft(uint32_t) {
  return !ausloesung_laeuft();
}
bool opc_fertig(uint32_t) {
  if (ausloesung_laeuft()) {
    return false;
  }
  antwort_text("1");
  return true;
}

// Waiting for a bus trigger inside the line that would have to bring it.
bool verklemmt() {
  if (ausl_zustand == AUSL_WARTET && init_dauernd == 0) {
    befehl_fehler(fehler::TRIGGER_VERKLEMMT);
    return true;
  }
  return false;
}

void lesen() {
  if (ausl_quelle == QUELLE_BUS) {
    befehl_fehler(fehler::TRIGGER_VERKLEMMT);
    return;
  }
  ausl_zustand = AUSL_RUHE;
  starten(true);
  befehl_warten(trigger_fertig, abschluesse);
}

// DATA:REMove? and R?: n readings taken out of the memory, oldest first.
void entnehmen(uint32_t n) {
  liste l;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t k = gelesen & MASKE;
    gelesen++;
    l.lesung(werte[k], stellen[k], funktionen[k]);
  }
}

}  // namespace

// ---- stream and device time ------------------------------------------------------

namespace {
uint32_t zeit_nr = 0;        // F1_ergebnis_nr the device time was taken for
uint32_t zeit_stempel = 0;   // the last end stamp seen (capture ticks, counting down)
uint32_t zeit_ms = 0;        // ms_takte when it was seen
uint64_t stempel_ticks = 0;  // capture ticks since power-on at that stamp
uint64_t zeit_ticks = 0;     // the device time given for result zeit_nr

void zeit_fortschreiben(uint32_t nr) {
  if (zeit_nr == nr) {
    return;
  }
  const uint32_t jetzt_ms = ms_takte;
  const uint64_t je_ms = SystemCoreClock / 4000u;  // capture ticks per millisecond
  if (zeit_nr == 0) {
    stempel_ticks = static_cast<uint64_t>(jetzt_ms) * je_ms;
    zeit_ticks = stempel_ticks;
    zeit_stempel = F1_end_zeit;
    zeit_ms = jetzt_ms;
  } else if (F1_end_zeit != zeit_stempel) {
    // the stamps count down; whole wraps of 2^32 ticks from the ms elapsed
    const uint32_t rest = zeit_stempel - F1_end_zeit;
    const uint64_t grob = static_cast<uint64_t>(jetzt_ms - zeit_ms) * je_ms;
    const uint64_t wraps = grob > rest ? (grob - rest + 0x80000000ull) >> 32 : 0;
    stempel_ticks += rest + (wraps << 32);
    zeit_ticks = stempel_ticks;
    zeit_stempel = F1_end_zeit;
    zeit_ms = jetzt_ms;
  } else {
    // no F1 edge since (a result of F2 alone, a gate over range): the
    // millisecond clock from the last edge on
    zeit_ticks = stempel_ticks + static_cast<uint64_t>(jetzt_ms - zeit_ms) * je_ms;
  }
  zeit_nr = nr;
}

// the frequency gate's unit by the kind of the value sent, another function's its own
const char *einheit(const messergebnis &e, anzeige art) {
  if (!frequenz_tor(e.funktion)) {
    return funktion_von(e.funktion).einheit;
  }
  return art == WANDEL_P ? "s" : (art == WANDEL_D ? "rpm" : "Hz");
}
}  // namespace

double geraet_zeit(const messergebnis &e) {
  zeit_fortschreiben(e.nr);
  return static_cast<double>(zeit_ticks) * 4.0 / static_cast<double>(SystemCoreClock);
}

const char *strom_zeile(const char *zeile, const messergebnis &e, double x, anzeige art) {
  if (strom_format != STROM_VOLL) {
    return zeile;
  }
  static char t[96];
  char *z = t;
  *z++ = '@';
  z = befehl_zahl_schreiben(z, e.nr);
  *z++ = ',';
  const double rel = e.relativ;
  const bool zahl = !e.ueberlauf && x > 0.0 && x < 1.7e308;
  z = nr3_schreiben(z, x, zahl ? nr3_stellen(rel) : 1);
  *z++ = ',';
  const bool anzahl = funktion_von(e.funktion).text == WANDEL_N;  // a count: exact
  z = nr3_schreiben(
      z, zahl && rel > 0.0 && rel < 1.0 ? rel * x : (anzahl && !e.ueberlauf ? 0.0 : __builtin_nan("")), 2);
  *z++ = ',';
  // seconds with nine decimals: a capture tick is 13.3 or 26.7 ns
  const uint64_t ns = gerundet(geraet_zeit(e) * 1e9);
  z = befehl_zahl_schreiben(z, ns / 1000000000u);
  *z++ = '.';
  const auto bruch = static_cast<uint32_t>(ns % 1000000000u);
  for (uint32_t stelle = 100000000u; stelle != 0; stelle /= 10u) {
    *z++ = static_cast<char>('0' + (bruch / stelle) % 10u);
  }
  *z++ = ',';
  text(z, einheit(e, art));
  return t;
}

bool ausloesung_laeuft() {
  return init_dauernd == 0 && ausl_zustand != AUSL_RUHE;
}

void messwert_nehmen(const messergebnis &e) {
  if (ausl_zustand == AUSL_MISST) {
    speichern(e.wert, e.ueberlauf ? 1 : nr3_stellen(e.relativ), e.funktion);
    statistik_nehmen(e.wert, frequenz_tor(e.funktion) ? WANDEL_F : funktion_von(e.funktion).text);
    genommen++;
    if (genommen >= proben_anzahl) {
      abschliessen();
      return;
    }
  }
  status_aktualisieren();
}

void messung_neustart() {
  statistik_unterbrechen();
  if (ausl_zustand == AUSL_MISST) {
    abschliessen();  // ends short; the missing readings read as not-a-number
  } else if (ausl_zustand == AUSL_RUHE && init_dauernd != 0) {
    starten(true);
  }
  status_aktualisieren();
}

void ausloesung_zuruecksetzen() {
  ausl_zustand = AUSL_RUHE;
  opc_wartet = false;
  starten(true);
}

// ON starts the system from idle; OFF stops the cycle under way (its
// readings so far stay in the memory), so that INITiate may follow at once.
void init_dauernd_anwenden() {
  if (init_dauernd != 0) {
    if (ausl_zustand == AUSL_RUHE) {
      starten(true);
    }
  } else {
    ausl_zustand = AUSL_RUHE;
    status_aktualisieren();
  }
}

// ---- handlers -------------------------------------------------------------------------

void ausl_init(const befehl_aufruf &) {
  if (ausl_zustand != AUSL_RUHE) {
    befehl_fehler(fehler::INIT_IGNORIERT);
    return;
  }
  starten(true);
}

// ABORt: the readings under way are dropped (those taken stay in the
// memory); with INITiate:CONTinuous ON the system starts again at once.
void ausl_abort(const befehl_aufruf &) {
  ausl_zustand = AUSL_RUHE;
  if (init_dauernd != 0) {
    starten(false);
  }
  if (opc_wartet) {
    opc_wartet = false;
    status_opc();
  }
  status_aktualisieren();
}

void ausl_trg(const befehl_aufruf &) {
  if (ausl_zustand != AUSL_WARTET || ausl_quelle != QUELLE_BUS) {
    befehl_fehler(fehler::TRIGGER_IGNORIERT);
    return;
  }
  ausl_zustand = AUSL_MISST;
  status_aktualisieren();
}

// FETCh?: while readings of an INITiate are still to come it waits for them
// (refused with -214 while that would wait for a *TRG).
void ausl_fetc(const befehl_aufruf &) {
  if (ausloesung_laeuft()) {
    if (!verklemmt()) {
      befehl_warten(trigger_fertig, abschluesse);
    }
    return;
  }
  letzte_antworten();
}

// The standard uncertainty of the latest result, two digits, in the unit
// FETCh? gives (Hz or s); over range: not a number.
void ausl_fetc_unsicherheit(const befehl_aufruf &) {
  if (F1_ergebnis_gueltig == 0) {
    befehl_fehler(fehler::DATEN_VERALTET);
    antwort_text("9.91E+37");
    return;
  }
  const double f = F1_letztes_ergebnis.wert;
  const double rel = F1_letztes_ergebnis.relativ;
  if (funktion_von(F1_letztes_ergebnis.funktion).text == WANDEL_N) {
    antwort_text(F1_letztes_ergebnis.ueberlauf ? "9.91E+37" : "0E+0");  // a count is exact, or lost
    return;
  }
  if (!(f > 0.0 && f < 1e300 && rel > 0.0 && rel < 1.0)) {
    antwort_text("9.91E+37");
    return;
  }
  // the uncertainty of what FETCh? reads: the result's with the rounding to
  // the digits FETCh? gives it with (below a tenth of it)
  const double x = funktion_lesung(F1_letztes_ergebnis.funktion, f);
  char t[24];
  nr3_schreiben(t, hr_gelesen_relativ(rel, x, nr3_stellen(rel)) * x, 2);
  antwort_text(t);
}

void ausl_read(const befehl_aufruf &) {
  lesen();
}

void ausl_data_punkte(const befehl_aufruf &) {
  antwort_zahl(static_cast<int32_t>(gespeichert()));
}

// DATA:REMove? <n>: the n oldest readings, taken out; -222 when fewer are stored.
void ausl_data_entnehmen(const befehl_aufruf &a) {
  uint32_t n = 0;
  if (!parameter_ganz(a.parameter, 1, SPEICHER_PLAETZE, &n)) {
    return;
  }
  if (n > gespeichert()) {
    befehl_fehler(fehler::BEREICH);
    return;
  }
  antwort_beginnen();
  entnehmen(n);
}

// R? [<max>]: every stored reading (at most max), taken out, as a definite
// length block: "#" and the digits of the length, the length, the readings
// joined by ','. An empty memory gives "#10".
void ausl_r(const befehl_aufruf &a) {
  uint32_t n = gespeichert();
  if (*a.parameter != '\0') {
    uint32_t max = 0;
    if (!parameter_ganz(a.parameter, 1, SPEICHER_PLAETZE, &max)) {
      return;
    }
    n = n < max ? n : max;
  }
  uint32_t laenge = 0;
  for (uint32_t i = 0; i < n; i++) {
    char t[32];
    const uint32_t k = (gelesen + i) & MASKE;
    laenge += static_cast<uint32_t>(lesung_schreiben(t, werte[k], stellen[k], funktionen[k]) - t) +
              (i > 0 ? 1u : 0u);
  }
  char kopf[16];
  char zahl[12];
  const char *ende = befehl_zahl_schreiben(zahl, laenge);
  kopf[0] = '#';
  kopf[1] = static_cast<char>('0' + (ende - zahl));
  text(kopf + 2, zahl);
  antwort_beginnen();
  antwort_stueck(kopf);
  entnehmen(n);
}

// *WAI: the rest of the line waits until no readings of an INITiate are
// still to come; -214 instead of waiting for a *TRG.
void ausl_wai(const befehl_aufruf &) {
  if (ausloesung_laeuft() && !verklemmt()) {
    befehl_warten(nichts_laeuft, 0);
  }
}

// *OPC sets operation complete in *ESR? once nothing is pending; *OPC?
// replies 1 then (the rest of the line waits).
void ausl_opc(const befehl_aufruf &a) {
  if (!a.abfrage) {
    if (ausloesung_laeuft()) {
      opc_wartet = true;
    } else {
      status_opc();
    }
    return;
  }
  if (!ausloesung_laeuft()) {
    antwort_text("1");
  } else if (!verklemmt()) {
    befehl_warten(opc_fertig, 0);
  }
}
