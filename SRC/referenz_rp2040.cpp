// Time base correction: 1PPS capture and fit, calibration against a known
// frequency, the correction applied to the results, display lines 3 and 4.

#include "referenz.h"

#include <cmath>
#include <cstdint>

#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "reg_zugriff.h"

volatile uint32_t PPS_time_stamp = 0;
double ref_korrektur_ppb = 0.0;
double ref_unsicherheit_ppb = 0.0;
uint8_t ref_quelle = REF_QUELLE_KEINE;
uint8_t ref_zustand = REF_KEIN_PPS;
uint8_t ref_fenster = 0;
uint8_t ref_fehler = 0;
uint32_t ref_verworfen = 0;
uint32_t ref_kal_rest = 0;
double ref_kal_frequenz = 0.0;
uint8_t ref_kal_ausgang = KAL_KEINE;

namespace {

constexpr uint32_t PPS_PIN = 3;
// input on, pull-down (an open input stays low), Schmitt trigger
constexpr uint32_t PPS_PAD = PADS_BANK0::IE | PADS_BANK0::PDE | PADS_BANK0::SCHMITT;
static_assert(PPS_PAD == 0x46, "1PPS pad");
// The edge program pushes on a falling edge; the inverted input makes that
// the 1PPS's rising edge, its on-time mark. An open input then reads high to
// the state machine and gives no time stamps.
constexpr uint32_t PPS_GPIO_CTRL = IO_BANK0::FUNCSEL_SIO | IO_BANK0::INOVER_INVERT;
constexpr uint32_t PPS_EXECCTRL =
    (PPS_PIN << PIO0::EXECCTRL_JMP_PIN_LSB) | (31u << PIO0::EXECCTRL_WRAP_TOP_LSB);
static_assert(PPS_EXECCTRL == 0x301F000, "JMP_PIN 3, wrap at reset values");
// 32-bit words from the RX FIFO of SM1 to one fixed address; CHAIN_TO 1, the
// channel's own number: no chaining. No reload: 2^32 - 1 pulses are 136 years.
constexpr uint32_t PPS_DMA_CTRL = DMA::CTRL_EN | DMA::CTRL_DATA_SIZE_WORD |
                                  (DMA::TREQ_PIO0_RX1 << DMA::CTRL_TREQ_SEL_LSB) |
                                  (1u << DMA::CTRL_CHAIN_TO_LSB);
static_assert(PPS_DMA_CTRL == 0x28809, "channel 1 control");

constexpr uint32_t FENSTER = REF_FENSTER_MAX;  // one slot per second, a power of two
static_assert((FENSTER & (FENSTER - 1)) == 0 && FENSTER <= 255, "window slots");
constexpr int16_t FEHLT = INT16_MIN;   // slot without a pulse
constexpr int32_t WERT_MAX = 30000;    // slot values stay well inside 16 bits
constexpr uint32_t PPS_WEG_MS = 3000;  // no fitting pulse for so long: the 1PPS is gone
// Longer gaps start the window anew: the 32-bit time stamp wraps after 57 s
// at 300 MHz, so a longer interval is ambiguous.
constexpr uint32_t LUECKE_MAX_MS = 50000;
constexpr uint32_t VERWORFEN_MAX = 5;  // beyond TOLERANZ_S in a row: the 1PPS has jumped, start anew
constexpr double TOLERANZ_S = 3e-6;    // off the fitted line by more: never fits, whatever the scatter
// Inside that bound a pulse fits when it lies within STREUUNG_FAKTOR robust
// standard deviations (1.4826 x the median distance) of the line, taken over
// the distances of the last STREUUNG_ZAHL pulses tested, rejected ones
// included: a pulse far outside the scatter stays out of the fit, and a 1PPS
// that gets noisier moves the median within a few pulses. Never below
// TOLERANZ_MIN_S, so that a clean 1PPS on the tick grid is not refused for a
// tick of quantisation.
constexpr uint32_t STREUUNG_ZAHL = 9;
constexpr double STREUUNG_FAKTOR = 10.0;
constexpr double TOLERANZ_MIN_S = 2e-7;
constexpr double FANG_RELATIV = 1e-3;  // first interval: whole seconds within 1000 ppm

// Slot values: capture ticks of each pulse minus a reference line of
// `sekunde_ticks` ticks per second through the last accepted pulse, so they
// stay small; index = second & (FENSTER - 1).
int16_t wert[FENSTER];
uint32_t sekunde = 0;          // second number of the last accepted pulse
uint32_t letzter_stempel = 0;  // its capture tick
uint32_t letzte_ms = 0;        // ms_takte when it was seen
int32_t sekunde_ticks = 0;     // reference line: capture ticks per second (integer)
uint32_t verworfen_folge = 0;
float abstaende[STREUUNG_ZAHL];  // |distance to the line| of the last pulses tested, ticks
uint32_t abstand_zahl = 0;       // entries filled
uint32_t abstand_platz = 0;      // the next one written
uint32_t pps_zahl_alt = 0;       // channel 1 count at the last pulse taken
uint32_t kal_anzahl = 0;
double kal_erster = 0.0;  // sums of the deviations from the first result
double kal_summe = 0.0;
double kal_quadrate = 0.0;
uint32_t kal_neustarts = 0;  // F1_neustarts at the start: a restart ends the calibration
// Something shown on lines 3 and 4 may have changed. The lines are built
// and written only then: an idle main-loop pass stays a few reads.
bool anzeige_faellig = false;
bool zeilen_belegt = false;
double gezeigt_ppb = 0.0;

double betrag(double x) {
  return x < 0.0 ? -x : x;
}

// Square root of x >= 0, 0 for anything else (not-a-number included): the
// library's, which the least-squares evaluation links anyway.
double wurzel(double x) {
  return x > 0.0 ? std::sqrt(x) : 0.0;
}

int64_t gerundet(double x) {
  return static_cast<int64_t>(x < 0.0 ? x - 0.5 : x + 0.5);
}

struct Gerade {
  uint32_t n;
  double achse;     // value at the last slot (k = FENSTER - 1), ticks
  double steigung;  // ticks per second above sekunde_ticks
  double sigma_steigung;
};

void fenster_leeren() {
  for (uint32_t i = 0; i < FENSTER; i++) {
    wert[i] = FEHLT;
  }
}

// Slot k = 0 .. FENSTER - 1 is second sekunde - (FENSTER - 1) + k.
int16_t &slot(uint32_t k) {
  return wert[(sekunde - (FENSTER - 1) + k) & (FENSTER - 1)];
}

// Least-squares line through the occupied slots: exact integer sums, then
// the centred residuals for the scatter.
Gerade anpassen() {
  int64_t n = 0;
  int64_t sk = 0;
  int64_t skk = 0;
  int64_t sy = 0;
  int64_t sky = 0;
  for (uint32_t k = 0; k < FENSTER; k++) {
    const int16_t y = slot(k);
    if (y == FEHLT) {
      continue;
    }
    n++;
    sk += k;
    skk += static_cast<int64_t>(k) * k;
    sy += y;
    sky += static_cast<int64_t>(k) * y;
  }
  Gerade g{static_cast<uint32_t>(n), 0.0, 0.0, 0.0};
  if (n < 2) {
    return g;
  }
  const double nenner = static_cast<double>(n * skk - sk * sk);
  const double b = static_cast<double>(n * sky - sk * sy) / nenner;
  const double a = (static_cast<double>(sy) - b * static_cast<double>(sk)) / static_cast<double>(n);
  g.steigung = b;
  g.achse = a + b * (FENSTER - 1);
  if (n > 2) {
    double quadrate = 0.0;
    for (uint32_t k = 0; k < FENSTER; k++) {
      const int16_t y = slot(k);
      if (y != FEHLT) {
        const double r = static_cast<double>(y) - (a + b * k);
        quadrate += r * r;
      }
    }
    const double sxx = nenner / static_cast<double>(n);
    g.sigma_steigung = wurzel(quadrate / static_cast<double>(n - 2) / sxx);
  }
  return g;
}

// Capture ticks per second the results are computed with, trim included.
double ticks_je_sekunde() {
  return (f_ref_korrektur + static_cast<double>(SystemCoreClock)) * 0.25;
}

void korrektur_uebernehmen(double ppb, double unsicherheit, uint8_t quelle) {
  anzeige_faellig = true;
  ref_korrektur_ppb = ppb;
  ref_unsicherheit_ppb = unsicherheit;
  ref_quelle = quelle;
}

bool im_bereich(double ppb) {
  return ppb >= -REF_GRENZE_PPB && ppb <= REF_GRENZE_PPB;  // false for not-a-number
}

// Largest distance to the fitted line (ticks) of a pulse that fits; until
// enough pulses have been tested, the outer bound.
double toleranz_ticks() {
  const double k = ticks_je_sekunde();
  const double aussen = TOLERANZ_S * k;
  if (abstand_zahl < (STREUUNG_ZAHL + 1) / 2) {
    return aussen;
  }
  float sortiert[STREUUNG_ZAHL] = {};
  for (uint32_t i = 0; i < abstand_zahl; i++) {  // insertion sort of a few values
    const float a = abstaende[i];
    uint32_t j = i;
    for (; j > 0 && sortiert[j - 1] > a; j--) {
      sortiert[j] = sortiert[j - 1];
    }
    sortiert[j] = a;
  }
  const double streuung = 1.4826 * static_cast<double>(sortiert[abstand_zahl / 2]);
  const double t = STREUUNG_FAKTOR * streuung;
  const double innen = TOLERANZ_MIN_S * k;
  if (t < innen) {
    return innen;
  }
  return t < aussen ? t : aussen;
}

void abstand_merken(double abstand) {
  abstaende[abstand_platz] = static_cast<float>(abstand);
  abstand_platz = (abstand_platz + 1) % STREUUNG_ZAHL;
  if (abstand_zahl < STREUUNG_ZAHL) {
    abstand_zahl++;
  }
}

// The window starts anew with this pulse as its only one.
void verankern(uint32_t stempel, uint32_t jetzt_ms) {
  fenster_leeren();
  sekunde = 0;
  slot(FENSTER - 1) = 0;
  letzter_stempel = stempel;
  letzte_ms = jetzt_ms;
  verworfen_folge = 0;
  ref_fenster = 1;
  if (ref_zustand == REF_KEIN_PPS || ref_zustand == REF_EINGERASTET) {
    ref_zustand = REF_RASTET;
  }
}

void verwerfen(uint32_t stempel, uint32_t jetzt_ms) {
  ref_verworfen++;
  verworfen_folge++;
  if (verworfen_folge >= VERWORFEN_MAX) {
    verankern(stempel, jetzt_ms);
  }
}

// Moves the reference line through the last pulse with the fitted slope
// rounded to whole ticks; the fit is unchanged by this. False if a slot
// would leave its range (then the window starts anew).
bool neu_bezogen(const Gerade &g) {
  const int64_t delta = gerundet(g.steigung);
  const int32_t letzter = slot(FENSTER - 1);
  for (uint32_t k = 0; k < FENSTER; k++) {
    int16_t &y = slot(k);
    if (y == FEHLT) {
      continue;
    }
    const int64_t neu = y - letzter - delta * (static_cast<int64_t>(k) - (FENSTER - 1));
    if (neu > WERT_MAX || neu < -WERT_MAX) {
      return false;
    }
    y = static_cast<int16_t>(neu);
  }
  sekunde_ticks = static_cast<int32_t>(sekunde_ticks + delta);
  return true;
}

// Puts a fitting pulse `m` seconds after the last one into the window with
// slot value y (relative to the present reference line).
void aufnehmen(uint32_t m, int64_t y, uint32_t stempel, uint32_t jetzt_ms) {
  for (uint32_t i = 1; i < m; i++) {
    wert[(sekunde + i) & (FENSTER - 1)] = FEHLT;
  }
  sekunde += m;
  slot(FENSTER - 1) = static_cast<int16_t>(y);
  letzter_stempel = stempel;
  letzte_ms = jetzt_ms;
  verworfen_folge = 0;

  const Gerade g = anpassen();
  const double steigung = static_cast<double>(sekunde_ticks) + g.steigung;  // ticks per second
  if (!neu_bezogen(g)) {
    verankern(stempel, jetzt_ms);
    return;
  }
  ref_fenster = static_cast<uint8_t>(g.n);
  if (g.n < REF_FENSTER_RAST) {
    ref_zustand = REF_RASTET;
    return;
  }
  const double k = ticks_je_sekunde();
  const double ppb = (steigung / k - 1.0) * 1e9;
  if (!im_bereich(ppb)) {
    ref_fehler = 1;  // refused: never applied
    ref_zustand = REF_RASTET;
    return;
  }
  ref_fehler = 0;
  ref_zustand = REF_EINGERASTET;
  double u = g.sigma_steigung / k * 1e9;
  double neu = ppb;
  // A correction from the 1PPS already in use moves by at most its
  // uncertainty per pulse: a window that has changed a lot at once (pulses
  // back after a pause, a new window) brings its value in over a few pulses.
  // Until then the distance left to the fit counts into the uncertainty,
  // which widens the next step.
  if (ref_quelle == REF_QUELLE_PPS && ref_unsicherheit_ppb > 0.0) {
    // a hair less, so that the step stays within it after rounding
    const double grenze = ref_unsicherheit_ppb * (1.0 - 1e-9);
    const double schritt = ppb - ref_korrektur_ppb;
    if (betrag(schritt) > grenze) {
      neu = ref_korrektur_ppb + (schritt > 0.0 ? grenze : -grenze);
      const double rest = ppb - neu;
      u = wurzel(u * u + rest * rest);
    }
  }
  korrektur_uebernehmen(neu, u, REF_QUELLE_PPS);
}

// A calibration that cannot give a correction: the one in use stays, the
// error goes into the command interface's queue.
void kal_scheitern(uint8_t ausgang, int16_t fehler_nummer) {
  ref_kal_rest = 0;
  ref_kal_ausgang = ausgang;
  anzeige_faellig = true;
  befehl_fehler(fehler_nummer);
}

void kal_beenden() {
  const double n = static_cast<double>(kal_anzahl);
  const double mittel = kal_erster + kal_summe / n;
  const double ppb = (ref_kal_frequenz / mittel - 1.0) * 1e9;
  // standard uncertainty of the mean from the scatter of the results
  const double varianz = n > 1.0 ? (kal_quadrate - kal_summe * kal_summe / n) / (n - 1.0) / n : 0.0;
  if (ref_zustand == REF_EINGERASTET) {
    kal_scheitern(KAL_GERASTET, fehler::KONFLIKT);
    return;
  }
  if (!im_bereich(ppb)) {
    ref_fehler = 1;
    kal_scheitern(KAL_BEREICH, fehler::BEREICH);
    return;
  }
  ref_fehler = 0;
  ref_kal_ausgang = KAL_FERTIG;
  korrektur_uebernehmen(ppb, wurzel(varianz) / mittel * 1e9, REF_QUELLE_KALIBRIERT);
}

// ---- display lines 3 and 4 ---------------------------------------------------

constexpr uint32_t ZEILE = 20;

char *anhaengen(char *z, const char *text) {
  while (*text != '\0') {
    *z++ = *text++;
  }
  return z;
}

char *zahl(char *z, uint32_t v) {
  char ziffern[10];
  int n = 0;
  do {
    ziffern[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) {
    *z++ = ziffern[--n];
  }
  return z;
}

// "+15002.3 ppb": the correction to 0.1 ppb
char *ppb_text(char *z, double ppb) {
  *z++ = ppb < 0.0 ? '-' : '+';
  const auto zehntel = static_cast<uint32_t>(gerundet(betrag(ppb) * 10.0));
  z = zahl(z, zehntel / 10);
  *z++ = '.';
  *z++ = static_cast<char>('0' + zehntel % 10);
  return anhaengen(z, " ppb");
}

void zeile_fuellen(char *anfang, char *ende) {
  while (ende < anfang + ZEILE) {
    *ende++ = ' ';
  }
  *ende = '\0';
}

void zeilen_bilden(char *z3, char *z4) {
  char *z = anhaengen(z3, "Korr. ");
  z = ref_korrektur_ppb != 0.0 ? ppb_text(z, ref_korrektur_ppb) : anhaengen(z, "keine");
  zeile_fuellen(z3, z);

  z = z4;
  if (ref_kal_rest != 0) {
    z = anhaengen(z, "Kalibrierung ");
    z = zahl(z, ref_kal_rest);
  } else if (ref_fehler != 0) {
    z = anhaengen(z, "Korr. > 200 ppm!");
  } else if (ref_zustand == REF_EINGERASTET) {
    z = anhaengen(z, "1PPS fest  n=");
    z = zahl(z, ref_fenster);
  } else if (ref_zustand == REF_RASTET) {
    z = anhaengen(z, "1PPS rastet n=");
    z = zahl(z, ref_fenster);
  } else if (ref_quelle == REF_QUELLE_PPS) {
    z = anhaengen(z, "1PPS weg, gehalten");
  } else if (ref_quelle == REF_QUELLE_KALIBRIERT) {
    z = anhaengen(z, "kalibriert");
  } else if (ref_quelle == REF_QUELLE_GESETZT) {
    z = anhaengen(z, "gesetzt");
  } else if (ref_quelle == REF_QUELLE_GESPEICHERT) {
    z = anhaengen(z, "gespeichert");
  }
  zeile_fuellen(z4, z);
}

void zeile_schreiben(uint8_t zeile, const char *s) {
  lcd_text(static_cast<uint8_t>(zeilen_tab[zeile] + 1), s);
}

}  // namespace

// ---- capture ------------------------------------------------------------------

void init_referenz() {
  reg_schreiben(IO_BANK0::gpio_ctrl(PPS_PIN), PPS_GPIO_CTRL);
  reg_schreiben(PADS_BANK0::gpio(PPS_PIN), PPS_PAD);
  reg_schreiben(PIO0::SM1_EXECCTRL, PPS_EXECCTRL);
  reg_setzen(PIO0::SM1_SHIFTCTRL, PIO0::SHIFTCTRL_FJOIN_RX | PIO0::SHIFTCTRL_AUTOPUSH);
  reg_schreiben(DMA::CH1_READ_ADDR, PIO0::RXF1);
  reg_schreiben(DMA::CH1_WRITE_ADDR, bus_adresse(&PPS_time_stamp));
  reg_schreiben(DMA::CH1_TRANS_COUNT, 0xFFFFFFFF);
  reg_schreiben(DMA::CH1_CTRL_TRIG, PPS_DMA_CTRL);
  pps_zahl_alt = 0xFFFFFFFF;

  fenster_leeren();
  ref_zustand = REF_KEIN_PPS;
  ref_fenster = 0;
  ref_fehler = 0;
  ref_verworfen = 0;
  ref_kal_rest = 0;
  verworfen_folge = 0;
  abstand_zahl = 0;
  abstand_platz = 0;
  sekunde_ticks = static_cast<int32_t>(SystemCoreClock / 4);
  zeilen_belegt = false;
  anzeige_faellig = true;
  // the saved correction, if any
  const double gespeichert = ref_korrektur_ppb;
  korrektur_uebernehmen(0.0, 0.0, REF_QUELLE_KEINE);
  if (gespeichert != 0.0) {
    if (im_bereich(gespeichert)) {
      korrektur_uebernehmen(gespeichert, 0.0, REF_QUELLE_GESPEICHERT);
    } else {
      ref_fehler = 1;
    }
  }
}

void referenz_bearbeiten() {
  // only a changed count costs a pause of the channel
  const uint32_t zahl = reg_lesen(DMA::CH1_TRANS_COUNT);
  if (zahl != pps_zahl_alt) {
    reg_loeschen(DMA::CH1_CTRL_TRIG, DMA::CTRL_EN);
    pps_zahl_alt = reg_lesen(DMA::CH1_TRANS_COUNT);
    const uint32_t stempel = PPS_time_stamp;
    reg_setzen(DMA::CH1_CTRL_TRIG, DMA::CTRL_EN);
    pps_auswerten(stempel, ms_takte);
  }
  if (ref_kal_rest != 0 && F1_neustarts != kal_neustarts) {
    kal_scheitern(KAL_ABGEBROCHEN, fehler::DATEN_VERALTET);  // the signal has gone
  }
  if (ref_zustand != REF_KEIN_PPS && ms_takte - letzte_ms > PPS_WEG_MS) {
    ref_zustand = REF_KEIN_PPS;  // the correction found so far is held
    anzeige_faellig = true;
  }
  referenz_anzeigen();
}

void pps_auswerten(uint32_t stempel, uint32_t jetzt_ms) {
  anzeige_faellig = true;
  if (ref_fenster == 0 || jetzt_ms - letzte_ms > LUECKE_MAX_MS) {
    verankern(stempel, jetzt_ms);
    return;
  }
  const uint32_t d = letzter_stempel - stempel;  // the time stamps count down
  const auto r = static_cast<uint32_t>(sekunde_ticks);
  const uint32_t m = static_cast<uint32_t>((static_cast<uint64_t>(d) + r / 2) / r);
  const int64_t abweichung = static_cast<int64_t>(d) - static_cast<int64_t>(m) * sekunde_ticks;
  if (ref_fenster == 1) {
    // only the anchor: the first interval must be whole seconds of roughly
    // the nominal length; it sets the reference line
    const double fang = FANG_RELATIV * static_cast<double>(m) * static_cast<double>(r);
    if (m == 0 || m >= FENSTER || betrag(static_cast<double>(abweichung)) > fang) {
      verankern(stempel, jetzt_ms);
      return;
    }
    const int64_t neu = gerundet(static_cast<double>(d) / m);
    sekunde_ticks = static_cast<int32_t>(neu);
    aufnehmen(m, static_cast<int64_t>(d) - static_cast<int64_t>(m) * neu, stempel, jetzt_ms);
    return;
  }
  if (m == 0 || m >= FENSTER) {
    verwerfen(stempel, jetzt_ms);
    return;
  }
  // the slot value of this pulse against the fitted line's prediction; the
  // last accepted pulse is 0 on the reference line
  const Gerade g = anpassen();
  const double vorhersage = g.achse + g.steigung * m;
  const double abstand = betrag(static_cast<double>(abweichung) - vorhersage);
  const double toleranz = toleranz_ticks();
  abstand_merken(abstand);
  if (abstand > TOLERANZ_S * ticks_je_sekunde()) {
    verwerfen(stempel, jetzt_ms);
    return;
  }
  if (abstand > toleranz) {
    ref_verworfen++;  // outside the scatter only: no sign of a jump
    return;
  }
  aufnehmen(m, abweichung, stempel, jetzt_ms);
}

// ---- applying the correction ----------------------------------------------------

void referenz_anwenden() {
  if (ref_kal_rest != 0 && !__builtin_isfinite(F1_ergebnis)) {
    kal_scheitern(KAL_ABGEBROCHEN, fehler::DATEN_VERALTET);  // an over-range gate
  }
  if (ref_kal_rest != 0) {
    anzeige_faellig = true;
    const double x = F1_ergebnis;
    if (kal_anzahl == 0) {
      kal_erster = x;
    }
    const double d = x - kal_erster;
    kal_summe += d;
    kal_quadrate += d * d;
    kal_anzahl++;
    ref_kal_rest--;
    if (ref_kal_rest == 0) {
      kal_beenden();
    }
  }
  // compared each time: whatever sets the setting (a load, the defaults)
  // takes effect at once
  if (ref_korrektur_ppb != 0.0) {
    F1_ergebnis = F1_ergebnis * (1.0 + ref_korrektur_ppb * 1e-9);
  }
}

referenz_antwort referenz_setzen_ppb(double ppb) {
  if (!im_bereich(ppb)) {
    return REF_AUSSER_BEREICH;
  }
  if (ref_zustand == REF_EINGERASTET) {
    return REF_PPS_GERASTET;
  }
  ref_fehler = 0;
  korrektur_uebernehmen(ppb, 0.0, ppb != 0.0 ? REF_QUELLE_GESETZT : REF_QUELLE_KEINE);
  return REF_OK;
}

referenz_antwort referenz_kalibrieren(double frequenz, uint32_t anzahl) {
  if (!(frequenz > 0.0 && frequenz < __builtin_inf()) || anzahl == 0) {
    return REF_AUSSER_BEREICH;
  }
  if (ref_zustand == REF_EINGERASTET) {
    return REF_PPS_GERASTET;
  }
  // the latest result, without the correction applied to it
  const double zuletzt = F1_ergebnis / (1.0 + ref_korrektur_ppb * 1e-9);
  if (F1_ergebnis_gueltig == 0 || !__builtin_isfinite(zuletzt)) {
    return REF_KEIN_SIGNAL;
  }
  if (!im_bereich((frequenz / zuletzt - 1.0) * 1e9)) {
    return REF_AUSSER_BEREICH;
  }
  ref_kal_frequenz = frequenz;
  ref_kal_ausgang = KAL_LAEUFT;
  kal_neustarts = F1_neustarts;
  kal_anzahl = 0;
  kal_erster = 0.0;
  kal_summe = 0.0;
  kal_quadrate = 0.0;
  ref_kal_rest = anzahl;
  anzeige_faellig = true;
  return REF_OK;
}

void referenz_geladen(double vorher) {
  if (ref_zustand == REF_EINGERASTET) {
    ref_korrektur_ppb = vorher;
    return;
  }
  const double geladen = ref_korrektur_ppb;
  ref_fehler = 0;
  korrektur_uebernehmen(geladen, 0.0, geladen != 0.0 ? REF_QUELLE_GESPEICHERT : REF_QUELLE_KEINE);
}

// ---- display ------------------------------------------------------------------

bool referenz_zeigt() {
  return ref_korrektur_ppb != 0.0 || ref_zustand != REF_KEIN_PPS || ref_kal_rest != 0 || ref_fehler != 0;
}

void referenz_anzeigen() {
  if (lcd_breite < ZEILE || lcd_vorhanden == 0 || ausgabe_sperre != 0) {
    return;
  }
  if (ref_korrektur_ppb != gezeigt_ppb) {
    anzeige_faellig = true;  // also when set from outside (the defaults)
  }
  if (!anzeige_faellig) {
    return;
  }
  anzeige_faellig = false;
  gezeigt_ppb = ref_korrektur_ppb;
  const bool zeigen = referenz_zeigt();
  if (!zeigen && !zeilen_belegt) {
    return;
  }
  char z3[ZEILE + 1];
  char z4[ZEILE + 1];
  if (zeigen) {
    zeilen_bilden(z3, z4);
  } else {
    zeile_fuellen(z3, z3);  // nothing left to show: blank lines once
    zeile_fuellen(z4, z4);
  }
  zeilen_belegt = zeigen;
  zeile_schreiben(3, z3);
  zeile_schreiben(4, z4);
}
