// Statistics of the readings: mean, standard deviation, minimum, maximum,
// count and the Allan deviation at the gate time, and their display lines.

#include "statistik.h"

#include <cmath>
#include <cstdint>

#include "ausloesung.h"
#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "referenz.h"

uint8_t stat_an = 0;
uint32_t stat_anzahl = STAT_ANZAHL_VORGABE;

namespace {

struct summen {
  uint32_t n;
  double erster;  // offsets are taken from it
  double s1;      // sum of (x - erster)
  double s2;      // sum of (x - erster)^2
  double min;
  double max;
  double vorher;  // the last reading, while the chain of differences holds
  bool kette;     // vorher is the reading just before the next one
  uint32_t nd;    // differences of consecutive readings
  double sd2;     // sum of their squares
};
summen st{0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, false, 0, 0.0};
bool zeilen_belegt = false;    // lines 3 and 4 show the statistics
anzeige werte_art = WANDEL_F;  // what the readings are
uint32_t gezeigt_ms = 0;       // ms_takte when they were last written

constexpr uint8_t ZEILE = 20;

double mittel() {
  return st.erster + st.s1 / static_cast<double>(st.n);
}

double sdev() {
  if (st.n < 2) {
    return 0.0;
  }
  const double n = st.n;
  const double v = (st.s2 - st.s1 * st.s1 / n) / (n - 1.0);
  return v > 0.0 ? std::sqrt(v) : 0.0;
}

// sigma_y(tau0) = sqrt(<(y[i+1] - y[i])^2> / 2) / mean, relative.
double adev() {
  if (st.nd == 0) {
    return 0.0;
  }
  const double m = mittel();
  return m > 0.0 ? std::sqrt(st.sd2 / (2.0 * st.nd)) / m : 0.0;
}

// The digits of the mean: its rounding below a tenth of sdev / sqrt(n).
uint8_t mittel_stellen() {
  const double m = mittel();
  const double s = sdev();
  if (!(m > 0.0) || !(s > 0.0)) {
    return 15;
  }
  return nr3_stellen(s / std::sqrt(static_cast<double>(st.n)) / m);
}

void zeile_schreiben(uint8_t zeile, const char *s) {
  lcd_text(static_cast<uint8_t>(zeilen_tab[zeile] + 1), s);
}

bool anzeige_moeglich() {
  return lcd_breite >= ZEILE && lcd_vorhanden != 0 && ausgabe_sperre == 0 && !referenz_zeigt();
}

void zeilen_leeren() {
  if (zeilen_belegt && anzeige_moeglich()) {
    loesche_lcd_zeile34();
  }
  zeilen_belegt = false;
}

// "M = 1.000000 kHz" and "s = 1.234 mHz", centred like the value lines; at
// most every ZEILEN_ABSTAND_MS (two lines take 2.6 ms of busy-flag waits,
// in the display's queue, more than a short gate), and with the count's
// last reading.
constexpr uint32_t ZEILEN_ABSTAND_MS = 300;
void zeilen_zeigen() {
  if (!anzeige_moeglich()) {
    zeilen_belegt = false;
    return;
  }
  const uint32_t jetzt = ms_takte;
  if (zeilen_belegt && jetzt - gezeigt_ms < ZEILEN_ABSTAND_MS && st.n < stat_anzahl) {
    return;
  }
  gezeigt_ms = jetzt;
  char z[TEXT_PUFFER];
  Fx_str_mittig("M = ", mittel(), werte_art, z, static_cast<uint8_t>(F1_stellen), anzeige_text_form());
  zeile_schreiben(3, z);
  const double s = sdev();
  Fx_str_mittig("s = ", s > 0.0 ? s : 0.0, werte_art, z, 4, anzeige_text_form());
  zeile_schreiben(4, z);
  zeilen_belegt = true;
}

}  // namespace

void statistik_nehmen(double f, anzeige art) {
  werte_art = art;
  if (stat_an == 0 || st.n >= stat_anzahl || !(f > 0.0 && f < 1.7e308)) {
    if (!(f > 0.0 && f < 1.7e308)) {
      st.kette = false;  // an over-range gate breaks the chain
    }
    return;
  }
  if (st.n == 0) {
    st.erster = f;
    st.min = f;
    st.max = f;
  }
  const double d = f - st.erster;
  st.n++;
  st.s1 += d;
  st.s2 += d * d;
  st.min = f < st.min ? f : st.min;
  st.max = f > st.max ? f : st.max;
  if (st.kette) {
    const double dd = f - st.vorher;
    st.sd2 += dd * dd;
    st.nd++;
  }
  st.vorher = f;
  st.kette = true;
  zeilen_zeigen();
}

void statistik_unterbrechen() {
  st.kette = false;
}

void statistik_leeren() {
  st = {0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, false, 0, 0.0};
}

void stat_an_anwenden() {
  statistik_leeren();
  if (stat_an == 0) {
    zeilen_leeren();
  }
}

// ---- handlers -------------------------------------------------------------------

// mean, standard deviation, minimum, maximum, count (Hz); none yet: -230.
void stat_alle(const befehl_aufruf &) {
  if (st.n == 0) {
    befehl_fehler(fehler::DATEN_VERALTET);
    antwort_text("9.91E+37,9.91E+37,9.91E+37,9.91E+37,0");
    return;
  }
  char t[100];
  const uint8_t s = mittel_stellen();
  char *z = nr3_schreiben(t, mittel(), s);
  *z++ = ',';
  z = nr3_schreiben(z, sdev(), 3);
  *z++ = ',';
  z = nr3_schreiben(z, st.min, 15);
  *z++ = ',';
  z = nr3_schreiben(z, st.max, 15);
  *z++ = ',';
  *z = '\0';
  antwort_beginnen();
  antwort_stueck(t);
  char n[12];
  befehl_zahl_schreiben(n, st.n);
  antwort_stueck(n);
}

// Allan deviation at the gate time, relative; fewer than two consecutive readings: -230.
void stat_adev(const befehl_aufruf &) {
  if (st.nd == 0) {
    befehl_fehler(fehler::DATEN_VERALTET);
    antwort_text("9.91E+37");
    return;
  }
  char t[24];
  nr3_schreiben(t, adev(), 3);
  antwort_text(t);
}

void stat_leeren(const befehl_aufruf &) {
  statistik_leeren();
}
