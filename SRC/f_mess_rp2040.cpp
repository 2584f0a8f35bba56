// Frequency measurement: edge capture by PIO and DMA, the gate tick, the
// evaluation of each gate, value texts and the presentation of results.

#include "f_zaehler.h"

#include <cstdint>

#include "ausloesung.h"
#include "eingang2.h"
#include "einstellungen.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "lcd.h"
#include "messfunktion.h"
#include "pulsbreite.h"
#include "referenz.h"
#include "reg_zugriff.h"
#include "summe.h"
#include "ueberlauf.h"
#include "usart0.h"
#include "usb.h"

// settings (build options, see einstellungen.h)
uint32_t F1_messzeit = EINST_F1_MESSZEIT;
uint32_t F1_timeout = EINST_F1_TIMEOUT;
uint32_t F1_stellen = EINST_F1_STELLEN;
int8_t F1_vorteiler_aktiv = EINST_F1_VORTEILER_AKTIV;
uint32_t F1_faktor = EINST_F1_FAKTOR;
uint32_t F1_upm_divisor = EINST_F1_UPM_DIVISOR;
uint32_t led_zeit = EINST_LED_ZEIT;
int8_t ser_ausgabe_kanal = EINST_SER_AUSGABE_KANAL;
int8_t anzeige_funktion = EINST_ANZEIGE_FUNKTION;
int8_t nur_MHz = EINST_NUR_MHZ;
int8_t anzeige_format = EINST_ANZEIGE_FORMAT;
int8_t ser_ausgabe_an = EINST_SER_AUSGABE_AN;

// measurement state
volatile uint32_t F1_time_stamp = 0;
volatile uint32_t F1_mess_dauer = 0;
volatile uint32_t F1_timeout_counter = 0;
volatile uint32_t led_count = 0;
uint32_t F1_start_zeit = 0;
uint32_t F1_end_zeit = 0;
uint32_t F1_mess_zeit = 0;
uint32_t F1_start_ereignis = 0;
uint32_t F1_end_ereignis = 0;
uint32_t F1_mess_ereignisse = 0;
double F1_ergebnis = 0.0;
volatile uint8_t F1_messwert_vorhanden = 0;
int8_t update_LCD = 0;
int8_t ausgabe_sperre = 0;
volatile uint32_t F1_nachladungen = 0;
uint8_t F1_ueberlauf = 0;
uint32_t F1_ergebnis_nr = 0;
uint32_t F1_neustarts = 0;
uint8_t F1_ergebnis_gueltig = 0;
uint8_t F1_funktion = EINST_MESS_FUNKTION;
messergebnis F1_letztes_ergebnis = {};

// ---- value texts -------------------------------------------------------------
// wandel_Fx builds a value text in the engineering format or in MHz only;
// Fx_str_mittig centres it in a display line. Both compute in double
// precision with a fixed order of operations, so that chip and host give the
// same digits.

namespace {

// rundung[k]: half a unit of the k-th significant digit of a value in [1, 10)
constexpr double rundung[16] = {5.0,  0.5,  0.05,  0.005, 5e-4,  5e-5,  5e-6,  5e-7,
                                5e-8, 5e-9, 5e-10, 5e-11, 5e-12, 5e-13, 5e-14, 5e-15};
// entries 0-4 frequencies (GHz down to mHz), 5-9 periods (s down to ps);
// half 0 unit names, half 1 exponent suffixes
constexpr char f_dim[2][10][6] = {
    {" GHz", " MHz", " kHz", " Hz ", " mHz", " sek", " ms ", " us ", " ns ", " ps "},
    {"E+9", "E+6", "E+3", "E+0", "E-3", "E+0", "E-3", "E-6", "E-9", "E-12"}};
constexpr char u_dim[2][5][6] = {{" Grpm", " Mrpm", " krpm", " rpm", " mrpm"},
                                 {"E+9", "E+6", "E+3", "E+0", "E-3"}};

constexpr uint8_t STELLEN_MAX = 15;                   // the last entry of rundung
constexpr int ZAHL_MAX = STELLEN_MAX + 1 + 5;         // digits, separator, longest unit
constexpr int KOPF_MAX = TEXT_PUFFER - 1 - ZAHL_MAX;  // header characters kept
static_assert(KOPF_MAX >= 4, "room for the display headers");
constexpr int MHZ_ZAHL_MAX = 7 + 1 + STELLEN_MAX + 4;  // integer MHz below 10^12 Hz, decimals, " MHz"
static_assert(MHZ_ZAHL_MAX < TEXT_PUFFER, "MHz text inside the buffer");
constexpr double MHZ_GRENZE = 1e12;  // from here the MHz-only text is the overflow text
constexpr char UEBERLAUF[] = "Ueberlauf";
static_assert(sizeof UEBERLAUF <= ZAHL_MAX, "overflow text inside the buffer");

// 1 to 15 digits: rundung has 16 entries, and a text needs at least one digit
uint8_t stellen_begrenzt(uint8_t stellen) {
  if (stellen < 1) {
    return 1;
  }
  return stellen > STELLEN_MAX ? STELLEN_MAX : stellen;
}

char *text_anhaengen(char *z, const char *text, int max) {
  for (int i = 0; i < max && text[i] != '\0'; i++) {
    *z++ = text[i];
  }
  *z = '\0';
  return z;
}

int text_laenge(const char *text) {
  int n = 0;
  while (text[n] != '\0') {
    n++;
  }
  return n;
}

// A 128-bit unsigned number in four 32-bit words, lowest first: enough for a
// 53-bit mantissa times 10^15.
struct Zahl128 {
  uint32_t w[4];
};

void mal_10(Zahl128 &z) {
  uint32_t uebertrag = 0;
  for (uint32_t &w : z.w) {
    const uint64_t t = static_cast<uint64_t>(w) * 10u + uebertrag;
    w = static_cast<uint32_t>(t);
    uebertrag = static_cast<uint32_t>(t >> 32);
  }
}

bool bit_gesetzt(const Zahl128 &z, int i) {
  return ((z.w[i / 32] >> (i % 32)) & 1u) != 0;
}

bool bits_darunter(const Zahl128 &z, int i) {  // any bit below bit i set
  for (int k = 0; k < i / 32; k++) {
    if (z.w[k] != 0) {
      return true;
    }
  }
  return (i % 32) != 0 && (z.w[i / 32] & ((1u << (i % 32)) - 1u)) != 0;
}

Zahl128 rechts_schieben(const Zahl128 &z, int n) {
  Zahl128 q = {};
  const int wort = n / 32;
  const int rest = n % 32;
  for (int j = 0; j + wort < 4; j++) {
    const uint32_t unten = z.w[j + wort];
    const uint32_t oben = j + wort + 1 < 4 ? z.w[j + wort + 1] : 0;
    q.w[j] = rest == 0 ? unten : (unten >> rest) | (oben << (32 - rest));
  }
  return q;
}

// Divides by 10 and returns the remainder.
uint32_t durch_10(Zahl128 &z) {
  uint32_t rest = 0;
  for (int j = 3; j >= 0; j--) {
    const uint64_t t = (static_cast<uint64_t>(rest) << 32) | z.w[j];
    z.w[j] = static_cast<uint32_t>(t / 10u);
    rest = static_cast<uint32_t>(t % 10u);
  }
  return rest;
}

bool ist_null(const Zahl128 &z) {
  return (z.w[0] | z.w[1] | z.w[2] | z.w[3]) == 0;
}

// Fixed-point text of v (0 <= v < 10^6) with `nachkomma` decimals, rounded to
// nearest from the exact binary value, an exact half to even, as "%.*f" does
// when it is right. Built from integers, because the library's printing gets
// values below one unit of the last place wrong when they round to 5.
char *festkomma(double v, uint8_t nachkomma, char *z) {
  Zahl128 q = {};
  if (v >= 0x1p-60) {  // smaller values are below half a unit of 10^-15
    // v = m / 2^k with a 53-bit integer m: doubling is exact
    int k = 0;
    while (v < 0x1p20) {
      v = v * 0x1p32;
      k += 32;
    }
    while (v < 0x1p52) {
      v = v * 2.0;
      k += 1;
    }
    const auto m = static_cast<uint64_t>(v);
    Zahl128 n = {{static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32), 0, 0}};
    for (uint8_t i = 0; i < nachkomma; i++) {
      mal_10(n);
    }
    // q = m * 10^nachkomma / 2^k, rounded
    q = rechts_schieben(n, k);
    if (k > 0 && bit_gesetzt(n, k - 1) && (bits_darunter(n, k - 1) || (q.w[0] & 1u) != 0)) {
      for (int j = 0; j < 4 && ++q.w[j] == 0; j++) {
      }
    }
  }
  char ziffern[24];
  int anzahl = 0;
  do {
    ziffern[anzahl++] = static_cast<char>('0' + durch_10(q));
  } while (!ist_null(q) || anzahl <= nachkomma);
  while (anzahl > nachkomma) {
    *z++ = ziffern[--anzahl];
  }
  if (nachkomma > 0) {
    *z++ = '.';
    while (anzahl > 0) {
      *z++ = ziffern[--anzahl];
    }
  }
  *z = '\0';
  return z;
}

// MHz only: `stellen` significant digits from 1 MHz up, fewer decimals for
// each of the thresholds 10^6 .. 10^9 Hz reached, never fewer than none.
void mhz_text(double x, uint8_t stellen, char *s) {
  if (x >= MHZ_GRENZE) {  // infinity included
    text_anhaengen(s, UEBERLAUF, ZAHL_MAX);
    return;
  }
  if (!(x > 0.0)) {  // negative, -0 and not-a-number: as 0 Hz
    x = 0.0;
  }
  const int schwellen = (x >= 1e6 ? 1 : 0) + (x >= 1e7 ? 1 : 0) + (x >= 1e8 ? 1 : 0) + (x >= 1e9 ? 1 : 0);
  const auto nachkomma = static_cast<uint8_t>(stellen > schwellen ? stellen - schwellen : 0);
  char *z = festkomma(1e-6 * x, nachkomma, s);
  text_anhaengen(z, " MHz", 4);
  if (s[0] == '0') {
    s[0] = ' ';
  }
}

// A count: every digit and " Imp" up to 12 digits (a 16-column line);
// beyond, 7 digits with an exponent ("1.234568E+12 Imp"; FETCh? has them
// all); over range (infinity) the overflow text.
void zahl_text(const char *header, double x, char *s) {
  char *z = text_anhaengen(s, header, KOPF_MAX);
  if (!(x >= 0.0 && x < 1.8e19)) {
    text_anhaengen(z, UEBERLAUF, ZAHL_MAX);
    return;
  }
  if (x >= 1e12) {
    text_anhaengen(nr3_schreiben(z, x, 7), " Imp", 4);
    return;
  }
  auto n = static_cast<uint64_t>(x);
  char ziffern[20];
  int anzahl = 0;
  do {
    ziffern[anzahl++] = static_cast<char>('0' + n % 10u);
    n /= 10u;
  } while (n != 0);
  while (anzahl > 0) {
    *z++ = ziffern[--anzahl];
  }
  text_anhaengen(z, " Imp", 4);
}

// A fixed-point text with `stellen` significant digits from 1 up (fewer
// below, none under the last decimal) and a unit, below 10^6: a ratio in
// percent ("50.00000 %"), a plain number ("0.4285714") or degrees
// ("45.00000 deg").
void festkomma_text(const char *header, double x, uint8_t stellen, text_form form, anzeige art, char *s) {
  char *z = text_anhaengen(s, header, KOPF_MAX);
  const double p = art == WANDEL_V ? x * 100.0 : x;
  const double grenze = art == WANDEL_V ? 1e5 : 999999.5;
  if (!(p >= 0.0) || p > grenze) {  // over range and not-a-number: the overflow text
    text_anhaengen(z, UEBERLAUF, ZAHL_MAX);
    return;
  }
  constexpr double ZEHNER_BIS_6[5] = {1e1, 1e2, 1e3, 1e4, 1e5};
  int ganz = 1;
  while (ganz < 6 && p >= ZEHNER_BIS_6[ganz - 1]) {
    ganz++;
  }
  const auto nachkomma = static_cast<uint8_t>(stellen > ganz ? stellen - ganz : 0);
  char *ende = festkomma(p, nachkomma, z);
  if (form.komma) {
    for (char *c = z; c < ende; c++) {
      *c = *c == '.' ? ',' : *c;
    }
  }
  const char *einheit = art == WANDEL_V ? " %" : (art == WANDEL_G ? " deg" : "");
  text_anhaengen(ende, einheit, 4);
}

}  // namespace

text_form anzeige_text_form() {
  return {(anzeige_format & 1) != 0, (anzeige_format & 2) != 0, nur_MHz != 0};
}

void wandel_Fx(const char *header, double x, anzeige zeige_periode, char *s, uint8_t stellen,
               text_form form) {
  stellen = stellen_begrenzt(stellen);
  if (zeige_periode == WANDEL_F && form.nur_mhz) {
    mhz_text(x, stellen, s);
    return;
  }
  if (zeige_periode == WANDEL_V || zeige_periode == WANDEL_Z || zeige_periode == WANDEL_G) {
    festkomma_text(header, x, stellen, form, zeige_periode, s);
    return;
  }
  if (zeige_periode == WANDEL_N) {
    zahl_text(header, x, s);
    return;
  }
  char *z = text_anhaengen(s, header, KOPF_MAX);
  const bool sekunden = zeige_periode == WANDEL_S;
  const bool periode = zeige_periode == WANDEL_P || sekunden;
  if (sekunden && x > 1.7e308) {
    text_anhaengen(z, UEBERLAUF, ZAHL_MAX);  // over range
    return;
  }
  // the unit entries of this kind; beyond them the text is the overflow text
  const int erste = periode ? 5 : 0;
  const int letzte = periode ? 9 : 4;
  int dez_punkt = 0;
  int dimension = 3;
  if (sekunden ? x > 0.0 && x < 1.7e308 : x >= 0.001) {
    if (periode) {
      x = sekunden ? x : 1.0 / x;
      dimension = 5;
    }
    while (x < 1.0 && dimension <= letzte) {
      x = x * 1000.0;
      dimension = dimension + 1;
    }
    while (x >= 1000.0 && dimension >= erste) {
      x = x * 0.001;
      dimension = dimension - 1;
    }
    if (dimension < erste || dimension > letzte) {
      text_anhaengen(z, UEBERLAUF, ZAHL_MAX);
      return;
    }
    while (x >= 10.0) {
      x = x * 0.1;
      dez_punkt = dez_punkt + 1;
    }
    x = rundung[stellen] + x;
    if (x >= 10.0) {  // rounded up to the next power of ten
      x = x * 0.1;
      dez_punkt = dez_punkt + 1;
      if (dez_punkt == 3) {
        dimension = dimension - 1;
        dez_punkt = 0;
      }
    }
    if (dimension < erste) {
      text_anhaengen(z, UEBERLAUF, ZAHL_MAX);
      return;
    }
  } else {
    x = 0.0;  // not at least 0.001, not-a-number included: zeros in hertz or rpm (seconds: in s)
    dimension = sekunden ? 5 : dimension;
  }

  // With fewer digits than the integer part has, the missing integer digits
  // are written as zeros: 123 Hz with 2 digits is "120. Hz ".
  const char trenner = form.komma ? ',' : '.';
  const int ziffern = stellen > dez_punkt ? stellen : dez_punkt + 1;
  for (int i = 0; i < ziffern; i++) {
    int c = 0;
    if (i < stellen) {
      c = static_cast<int>(x);
      x = (x - c) * 10.0;
    }
    *z++ = static_cast<char>('0' + c);
    if (i == dez_punkt) {
      *z++ = trenner;
    }
  }
  const int haelfte = form.exponent ? 1 : 0;
  const char *einheit = zeige_periode == WANDEL_D ? u_dim[haelfte][dimension] : f_dim[haelfte][dimension];
  text_anhaengen(z, einheit, 5);
}

// A display line of exactly lcd_breite characters (at most 49, the buffer)
// with the value text centred; an odd blank goes to the right, a text longer
// than the line keeps its beginning.
void Fx_str_mittig(const char *header, double x, anzeige zeige_periode, char *s, uint8_t stellen,
                   text_form form) {
  const int breite = lcd_breite < TEXT_PUFFER ? lcd_breite : TEXT_PUFFER - 1;
  const int fuellung = breite > 20 ? breite : 20;
  for (int i = 0; i < fuellung; i++) {
    s[i] = ' ';
  }
  s[fuellung] = '\0';
  char p[TEXT_PUFFER];
  wandel_Fx(header, x, zeige_periode, p, stellen, form);
  int d = breite - text_laenge(p);
  if (d < 0) {
    d = 0;
  }
  for (int i = 0; p[i] != '\0'; i++) {
    s[d / 2 + i] = p[i];
  }
  s[breite] = '\0';
}

namespace {
constexpr uint32_t LED_PIN = 25;
constexpr uint32_t F1_PIN = 2;

// input F1: input on, pull-up, Schmitt trigger, 2 mA, no pull-down
constexpr uint32_t F1_PAD = PADS_BANK0::IE | PADS_BANK0::PUE | PADS_BANK0::SCHMITT;
static_assert(F1_PAD == 0x4A, "F1 pad");

constexpr uint32_t F1_EXECCTRL =
    (F1_PIN << PIO0::EXECCTRL_JMP_PIN_LSB) | (31u << PIO0::EXECCTRL_WRAP_TOP_LSB);
static_assert(F1_EXECCTRL == 0x201F000, "JMP_PIN 2, wrap at reset values");

// 32-bit words from the RX FIFO of SM0 to one fixed address; CHAIN_TO 0, the
// channel's own number: no chaining
constexpr uint32_t F1_DMA_CTRL =
    DMA::CTRL_EN | DMA::CTRL_DATA_SIZE_WORD | (DMA::TREQ_PIO0_RX0 << DMA::CTRL_TREQ_SEL_LSB);
static_assert(F1_DMA_CTRL == 0x20009, "channel 0 control");

constexpr uint32_t DMA_NACHLADEWERT = 0xFFFFFFFF;

// Gate tick: slice 0 at clk_sys / 100, wrapping after TOP + 1 counts. The
// divisor 999 gives (1501 + 1) x 100 cycles = 1.001333 ms at 150 MHz.
constexpr uint32_t PWM_TEILER = 100;
constexpr uint32_t tor_top(uint32_t system_clock) {
  return (system_clock / PWM_TEILER) / 999;
}
static_assert(tor_top(150000000) == 1501 && tor_top(300000000) == 3003, "gate tick TOP");

// Labels of each display function, 16 characters each.
constexpr char BESCHRIFTUNG[4][2][17] = {
    {"   Signal F1?   ", "   Signal P1?   "},  // F_UND_P
    {"  Frequenz F1   ", "    Signal?     "},  // FREQUENZ
    {"   Periode F1   ", "    Signal?     "},  // PERIODE
    {"  Drehzahl F1   ", "    Signal?     "},  // DREHZAHL
};

// Label refresh: redraws both labels when the display function or the
// measurement function has changed or a redraw was asked for (start,
// restart, end of the splash screen). The frequency gate's labels are the
// display function's, another measurement function has its own.
void beschriftung_aktualisieren() {
  static int alte_funktion = -1;  // labels on the screen: a display function, or 16 + a measurement function
  if (ausgabe_sperre != 0) {
    return;
  }
  if (anzeige_funktion > DREHZAHL) {
    anzeige_funktion = F_UND_P;
  }
  const auto mf = static_cast<mess_funktion_nr>(F1_funktion);
  const int jetzt = frequenz_tor(mf) ? static_cast<int>(anzeige_funktion) : 16 + F1_funktion;
  if (jetzt == alte_funktion && update_LCD == 0) {
    return;
  }
  update_LCD = 0;
  alte_funktion = jetzt;
  loesche_lcd_zeile12();
  if (!frequenz_tor(mf)) {
    lcd_zeile1(funktion_von(mf).titel[0]);
    lcd_zeile2(funktion_von(mf).titel[1]);
  } else if (anzeige_funktion >= 0) {
    lcd_zeile1(BESCHRIFTUNG[anzeige_funktion][0]);
    lcd_zeile2(BESCHRIFTUNG[anzeige_funktion][1]);
  }
}

// Digits a display line holds: header, digits, separator and unit
// (4 characters, rpm 5); a MHz-only text needs up to 6 besides its digits.
int zeilen_stellen() {
  if (lcd_vorhanden == 0) {
    return 15;
  }
  const int breite = lcd_breite < TEXT_PUFFER ? lcd_breite : TEXT_PUFFER - 1;
  if (!frequenz_tor(static_cast<mess_funktion_nr>(F1_funktion))) {
    return breite - 5;  // the value alone, a unit of up to 4 characters
  }
  switch (anzeige_funktion) {
    case FREQUENZ:
      return nur_MHz != 0 ? breite - 6 : breite - 5;
    case PERIODE:
      return breite - 5;
    case DREHZAHL:
      return breite - 6;
    default:  // F_UND_P: "F = " and "P = "
      return breite - 9;
  }
}

// A result line to each port whose stream is on: the value text, or the
// FULL line of value x (STReam:FORMat).
void ergebnis_zeile(const char *s, bool uart, const messergebnis &e, double x, anzeige art) {
  const char *zeile = strom_zeile(s, e, x, art);
  if (uart) {
    sende_str0(zeile);
  }
  usb_ergebnis(zeile);
}

// A function's own value: its text on the serial ports, centred in line 2.
void funktion_ausgeben(const messergebnis &e, char *s, char *p_str) {
  const anzeige art = funktion_von(e.funktion).text;
  const uint8_t eff_stellen = gezeigte_stellen(e);
  const text_form form = anzeige_text_form();
  wandel_Fx("", e.wert, art, s, eff_stellen, form);
  ergebnis_zeile(s, ser_ausgabe_an != 0, e, e.wert, art);
  Fx_str_mittig("", e.wert, art, p_str, eff_stellen, form);
  if (ausgabe_sperre == 0) {
    lcd_messwert_zeile2(p_str);
  }
}

// Output of an accepted result: the selected value as a text line on the
// serial ports, and the value lines of the display function, each centred in
// a full display line (not while the splash screen is locked).
void ergebnis_ausgeben(const messergebnis &e) {
  static char p_str[TEXT_PUFFER];
  static char s[TEXT_PUFFER];
  if (!frequenz_tor(e.funktion)) {
    funktion_ausgeben(e, s, p_str);
    return;
  }
  const double x = e.wert;
  const double upm = x * 60.0 / static_cast<double>(F1_upm_divisor);
  const uint8_t eff_stellen = gezeigte_stellen(e);
  const text_form form = anzeige_text_form();

  const bool senden = ser_ausgabe_an != 0;
  if (ser_ausgabe_kanal == P1) {
    wandel_Fx("", x, WANDEL_P, s, eff_stellen, form);
    ergebnis_zeile(s, senden, e, x > 0.0 && x < 1.7e308 ? 1.0 / x : x, WANDEL_P);
  }
  if (ser_ausgabe_kanal == UPM1) {
    wandel_Fx("", upm, WANDEL_D, s, eff_stellen, form);
    ergebnis_zeile(s, senden, e, upm, WANDEL_D);
  }
  wandel_Fx("", x, WANDEL_F, s, eff_stellen, form);
  if (ser_ausgabe_kanal == F1) {
    ergebnis_zeile(s, senden, e, x, WANDEL_F);
  }

  const bool anzeigen = ausgabe_sperre == 0;
  switch (anzeige_funktion) {
    case F_UND_P:
      Fx_str_mittig("F = ", x, WANDEL_F, p_str, eff_stellen, form);
      if (anzeigen) {
        lcd_messwert_zeile1(p_str);
      }
      Fx_str_mittig("P = ", x, WANDEL_P, p_str, eff_stellen, form);
      if (anzeigen) {
        lcd_messwert_zeile2(p_str);
      }
      break;
    case FREQUENZ:
    case PERIODE:
      Fx_str_mittig("", x, anzeige_funktion == FREQUENZ ? WANDEL_F : WANDEL_P, p_str, eff_stellen, form);
      if (anzeigen) {
        lcd_messwert_zeile2(p_str);
      }
      break;
    case DREHZAHL:
      Fx_str_mittig("", upm, WANDEL_D, s, eff_stellen, form);
      if (anzeigen) {
        lcd_messwert_zeile2(s);
      }
      break;
    default:
      break;
  }
}
}  // namespace

// Count reload: after 2^32 - 1 time stamps channel 0 has stopped. A trigger
// write restarts it with the count reloaded; time stamps that arrived in the
// meantime wait in the FIFO and are moved at once. The reloads are counted
// for get_time_count: the count jumps from 0 to 0xFFFFFFFF without an edge.
// Runs from RAM, like the gate tick: both are served while the flash is
// being written.
extern "C" IM_RAM void DMA_IRQ_0_IRQHandler() {
  if ((reg_lesen(DMA::INTR) & DMA::CH0) != 0) {
    reg_schreiben(DMA::INTS0, DMA::CH0);
    reg_setzen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);
    F1_nachladungen = F1_nachladungen + 1;
    dsb_barriere();
  }
  if ((reg_lesen(DMA::INTR) & DMA::CH2) != 0) {
    steigend_nachladen();
    dsb_barriere();
  }
}

namespace {
// The gate tick's watch of the time stamp: the stamp it saw last, the number
// of gate ticks since the start (modulo 2^32) and the tick at which it saw
// the stamp change. They place every edge read to within a gate tick, which
// tells how many times the 32-bit stamps have wrapped between two edges.
uint32_t F1_time_stamp_old = 0;
volatile uint32_t tor_takt_nr = 0;
volatile uint32_t stempel_takt = 0;
uint32_t start_takt = 0;    // gate tick of the edge of F1_start_zeit
uint32_t gelesen_takt = 0;  // gate tick of the edge get_time_count read last
// 1: the gate tick saw the phase watch's flag while the gate had elapsed
volatile uint8_t kurz_im_warten = 0;
// capture ticks per gate tick, (TOP + 1) x 100 / 4: 37550 at 150 MHz
uint32_t ticks_je_tor_takt = 0;
}  // namespace

// Gate tick, once per wrap of PWM slice 0 (about 1.0013 ms): paces the gate,
// watches the time stamp for standstill and times the LED.
extern "C" IM_RAM void PWM_IRQ_WRAP_IRQHandler() {
  if ((reg_lesen(PWM::INTS) & 1u) != 0) {
    reg_schreiben(PWM::INTR, 1u);
    F1_mess_dauer = F1_mess_dauer + 1;
    F1_timeout_counter = F1_timeout_counter + 1;
    tor_takt_nr = tor_takt_nr + 1;
    if (F1_methode != 0) {
      hr_torimpuls();
    }
    const uint32_t stempel = F1_time_stamp;
    if (stempel != F1_time_stamp_old) {
      F1_time_stamp_old = stempel;
      F1_timeout_counter = 0;
      stempel_takt = tor_takt_nr;
    }
    pulsbreite_torimpuls();
    summe_torimpuls();
    // an elapsed gate waits for an edge: does the phase watch see the input?
    if (F1_mess_dauer > F1_messzeit && kurz_im_warten == 0 && ueberlauf_kurz_gesehen()) {
      kurz_im_warten = 1;
    }
    if (led_count != 0) {
      reg_schreiben(SIO::GPIO_OUT_SET, 1u << LED_PIN);
      led_count = led_count - 1;
      if (led_count == 0) {
        reg_schreiben(SIO::GPIO_OUT_CLR, 1u << LED_PIN);
      }
    }
  }
  dsb_barriere();
}

// ---- edge capture ------------------------------------------------------------

namespace {

void init_F1_timer() {
  reset_freigeben(RESETS::PWM);
  reg_schreiben(IO_BANK0::gpio_ctrl(LED_PIN), IO_BANK0::FUNCSEL_SIO);
  reg_schreiben(SIO::GPIO_OE_SET, 1u << LED_PIN);  // output, low: LED off
  reg_schreiben(PWM::CH0_DIV, PWM_TEILER << PWM::DIV_INT_LSB);
  reg_schreiben(PWM::CH0_TOP, tor_top(SystemCoreClock));
  ticks_je_tor_takt = (tor_top(SystemCoreClock) + 1u) * (PWM_TEILER / 4u);
  nvic_freigeben(PWM_IRQ_WRAP_IRQn, 0xC0);
  reg_schreiben(PWM::CH0_CSR, PWM::CSR_EN);
  reg_schreiben(PWM::INTE, 1u);  // only slice 0 interrupts
}

}  // namespace

void init_dma_pio0() {
  reset_freigeben(RESETS::DMA);
  nvic_freigeben(DMA_IRQ_0_IRQn, 0x80);
  reg_schreiben(DMA::CH0_READ_ADDR, PIO0::RXF0);
  reg_schreiben(DMA::CH0_WRITE_ADDR, bus_adresse(&F1_time_stamp));
  reg_schreiben(DMA::CH0_TRANS_COUNT, DMA_NACHLADEWERT);
  reg_schreiben(DMA::CH0_CTRL_TRIG, F1_DMA_CTRL);  // starts the channel: waits for time stamps
  reg_schreiben(DMA::INTS0, DMA::CH0);
  reg_setzen(DMA::INTE0, DMA::CH0);
}

void init_PIO0() {
  reset_freigeben(RESETS::PIO0);
  // SIO function with its output enable never set: the pin stays an input
  reg_schreiben(IO_BANK0::gpio_ctrl(F1_PIN), IO_BANK0::FUNCSEL_SIO);
  reg_schreiben(PADS_BANK0::gpio(F1_PIN), F1_PAD);
  reg_schreiben(PIO0::SM0_EXECCTRL, F1_EXECCTRL);
  for (uint32_t i = 0; i < sizeof FLANKEN_PROGRAMM / sizeof FLANKEN_PROGRAMM[0]; i++) {
    reg_schreiben(PIO0::instr_mem(i), FLANKEN_PROGRAMM[i]);
  }
  // joined 8-word RX FIFO; autopush at 32 bits pushes every `in x, 32`
  reg_setzen(PIO0::SM0_SHIFTCTRL, PIO0::SHIFTCTRL_FJOIN_RX | PIO0::SHIFTCTRL_AUTOPUSH);
  init_referenz();        // state machine 1 on the 1PPS input, same program
  init_phasenwaechter();  // state machine 2 on F1: phases too short for the capture
  init_steigend();        // state machine 3 on F1: rising-edge stamps, channel 2
  // one write starts them: the X registers of 0, 1 and 3 count in lock-step,
  // so 1PPS, falling and rising F1 time stamps are on the same time line
  reg_setzen(PIO0::CTRL,
             PIO0::CTRL_SM0_ENABLE | PIO0::CTRL_SM1_ENABLE | PIO0::CTRL_SM2_ENABLE | PIO0::CTRL_SM3_ENABLE);
}

// A matching pair: the time stamp of the last edge moved and the edge count
// at that moment. The channel is paused only for the reads; time stamps
// arriving meanwhile wait in the FIFO. No interrupt is taken inside the
// pause: a handler there would stretch it past the 64 cycles the 8-word FIFO
// holds at the highest input rates, and the state machine would stall.
//
// The count handed out is the remaining transfer count plus the reloads done,
// so that it drops by exactly one per edge, also across a reload (the raw
// count goes from 0 to 0xFFFFFFFF there). A channel that has completed but
// not yet been reloaded shows 0 with the old number of reloads, which is the
// same count; its reload waits until the pause is over.
//
// The gate tick near which the stamp's edge came is noted for the caller
// (gelesen_takt), read in the same pause.
void get_time_count(uint32_t *time, uint32_t *count) {
  const uint32_t maske = irq_sperren();
  reg_loeschen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);
  const uint32_t rest = reg_lesen(DMA::CH0_AL1_TRANS_COUNT_TRIG);  // a read triggers nothing
  const uint32_t stempel = F1_time_stamp;
  const uint32_t nachladungen = F1_nachladungen;
  reg_setzen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);  // goes on from the count read, no reload
  gelesen_takt = stempel_takt_von(stempel);
  irq_wiederherstellen(maske);
  *count = rest + nachladungen;
  *time = stempel;
}

IM_RAM uint32_t stempel_takt_von(uint32_t stempel) {
  return stempel == F1_time_stamp_old ? stempel_takt : tor_takt_nr;
}

uint64_t intervall_ticks(uint32_t start_stempel, uint32_t start_takt_, uint32_t end_stempel,
                         uint32_t end_takt) {
  const uint32_t modulo = start_stempel - end_stempel;  // the time stamps count down
  // gate ticks between them; just below 2^32 (the estimate a tick or two
  // short of a very short interval) counts as none: the longest interval
  // the settings allow is far shorter
  const uint32_t takte = end_takt - start_takt_;
  if (takte >= 0xFFFFFF00u) {
    return modulo;
  }
  const uint64_t je_takt = ticks_je_tor_takt;
  // within two gate ticks of the true interval, far inside 2^31
  const uint64_t ungefaehr = static_cast<uint64_t>(takte) * je_takt;
  if (ungefaehr + 0x80000000u < modulo) {
    return modulo;
  }
  const uint64_t runden = (ungefaehr + 0x80000000u - modulo) >> 32;  // whole wraps nearest to it
  return modulo + (runden << 32);
}

void F1_start_lesen() {
  get_time_count(&F1_start_zeit, &F1_start_ereignis);
  start_takt = gelesen_takt;
}

// ---- evaluation --------------------------------------------------------------

namespace {
// An accepted result in F1_ergebnis: prescaler, time base correction, then
// the record, the line, the display and the LED.
// A function other than frequency and period turns the gate into its own
// value first (or into none: no result then).
void ergebnis_annehmen(messergebnis &e) {
  // the gate's mean period in capture ticks, before prescaler and corrections
  const double periode = (f_ref_korrektur + static_cast<double>(SystemCoreClock)) * 0.25 / F1_ergebnis;
  if (F1_vorteiler_aktiv != 0) {
    F1_ergebnis = static_cast<double>(F1_faktor) * F1_ergebnis;
  }
  referenz_anwenden();
  e.wert = F1_ergebnis;
  if (e.methode == mess_methode::KLEINSTE_QUADRATE) {
    e.relativ = F1_unsicherheit / F1_ergebnis;  // both with the prescaler's factor
  }
  e.ueberlauf = F1_ueberlauf != 0;
  e.funktion = static_cast<mess_funktion_nr>(F1_funktion);
  const mess_funktion_eintrag &f = funktion_von(e.funktion);
  if (f.auswerten != nullptr && !f.auswerten(e, periode)) {
    return;
  }
  ergebnis_melden(e);
}

}  // namespace

void ergebnis_melden(messergebnis &e) {
  F1_ergebnis_nr = F1_ergebnis_nr + 1;
  F1_ergebnis_gueltig = 1;
  led_count = led_zeit;
  e.nr = F1_ergebnis_nr;
  F1_letztes_ergebnis = e;
  ergebnis_ausgeben(e);
  messwert_nehmen(e);
}

namespace {
// An elapsed gate without any edge while the phase watch flags the input:
// every phase is too short for the capture (a 2-cycle high phase at
// 18.75 MHz), so it is over range, not a pause of the signal. The flag must
// come back in the next gate after it was cleared: a single glitch on an
// open or quiet input sets it once, and that input still reads no signal.
// The gate tick looks at the flag while the gate has elapsed (a slow signal
// waiting for its next edge): the main loop's passes in between read one
// variable and change nothing.
bool ohne_flanke_ueberlauf() {
  static bool verdacht = false;  // flagged in the gate before, without an edge
  if (kurz_im_warten == 0) {
    if (verdacht && F1_mess_dauer > F1_messzeit + 1) {
      verdacht = false;  // this gate elapsed without the flag
    }
    return false;
  }
  kurz_im_warten = 0;
  uint32_t zeit = 0;
  uint32_t zahl = 0;
  get_time_count(&zeit, &zahl);
  if (zahl != F1_start_ereignis) {
    verdacht = false;
    return false;  // edges: the evaluation takes the flag
  }
  gate_ueberlauf(0, 0);  // clears the flag; the next gate with edges is over range too
  const bool bestaetigt = verdacht;
  verdacht = true;
  if (!bestaetigt) {
    F1_mess_dauer = 0;  // one more gate to see the flag again
  }
  return bestaetigt;
}
}  // namespace

namespace {
uint8_t init = 0;  // 0: (re)start at the next pass

// A (re)start: the first evaluation is due at once and only sets the
// baseline; the function set now is the one measured.
void messung_beginnen() {
  F1_mess_dauer = F1_messzeit;
  F1_messwert_vorhanden = 0;
  F1_timeout_counter = 0;
  init = 1;
  update_LCD = 1;
  F1_neustarts = F1_neustarts + 1;
  F1_ergebnis_gueltig = 0;
  F1_funktion = mess_funktion;
  const mess_funktion_eintrag &f = funktion_von(static_cast<mess_funktion_nr>(F1_funktion));
  steigend_schalten((f.erfassung & ERF_F1_STEIGEND) != 0);
  summe_schalten(f.durchlauf == &summe_durchlauf);
  eingang2_schalten(static_cast<mess_funktion_nr>(F1_funktion));
  messung_neustart();
}
}  // namespace

void F1_neu_starten() {
  messung_beginnen();
}

// One pass of the measurement cycle, called as often as the main loop can.
// When a gate has elapsed: frequency = edges / time between the first and the
// last of them, both taken from the capture.
void F1_messung(uint8_t neu_starten) {
  if (neu_starten != 0) {
    init = 0;
    // gate tick, then the channel armed before the state machine starts
    init_F1_timer();
    init_dma_pio0();
    init_PIO0();
    // The capture as it stands is the starting point, so that the baseline is
    // a real edge: a state machine started with the input low pushes one time
    // stamp at once that marks no edge. The short wait lets that push land.
    kurz_warten();
    F1_start_lesen();
    ueberlauf_neue_basis();
    if (F1_methode != 0) {
      hr_start();
    }
  }
  if (init == 0) {
    messung_beginnen();
  }

  beschriftung_aktualisieren();
  const mess_funktion_eintrag &funktion = funktion_von(static_cast<mess_funktion_nr>(F1_funktion));
  if (funktion.durchlauf != nullptr) {
    funktion.durchlauf();  // a gate of its own: no frequency gate, no timeout
    return;
  }

  if (F1_timeout_counter >= F1_timeout) {
    // No edge for too long: restart at the next call, and no evaluation in
    // this pass: an edge arriving just now would span the whole gap.
    init = 0;
    return;
  }
  if (F1_mess_dauer < F1_messzeit) {
    return;
  }
  messergebnis e{};
  e.stellen = static_cast<uint8_t>(F1_stellen);
  e.methode = F1_methode != 0 ? mess_methode::KLEINSTE_QUADRATE : mess_methode::ZWEI_STEMPEL;
  if (ohne_flanke_ueberlauf()) {
    F1_ueberlauf = 1;
    F1_ergebnis = __builtin_inf();
    F1_mess_dauer = 0;
    F1_timeout_counter = 0;  // the watch sees the input: not a lost signal
    e.relativ = 0.0;
    ergebnis_annehmen(e);
    return;
  }

  // least squares: the gate tick closes the gates and hands over their edges
  uint32_t end_takt = 0;
  if (F1_methode != 0) {
    if (!hr_tor_bereit()) {
      return;
    }
    hr_tor_paar(&F1_start_zeit, &F1_start_ereignis, &start_takt, &F1_end_zeit, &F1_end_ereignis, &end_takt);
  } else {
    get_time_count(&F1_end_zeit, &F1_end_ereignis);
    end_takt = gelesen_takt;
  }
  F1_mess_zeit = F1_start_zeit - F1_end_zeit;  // the time stamps count down
  const uint32_t start_stempel = F1_start_zeit;
  const uint32_t von_takt = start_takt;
  F1_start_zeit = F1_end_zeit;
  start_takt = end_takt;
  F1_mess_ereignisse = F1_start_ereignis - F1_end_ereignis;  // so does the count
  F1_start_ereignis = F1_end_ereignis;
  if (F1_mess_ereignisse == 0) {
    return;  // gate stays elapsed: the interval stretches to the next edge
  }
  // the whole interval: longer ones than 2^32 ticks (57.3 s at 300 MHz) too
  const uint64_t zeit = intervall_ticks(start_stempel, von_takt, F1_end_zeit, end_takt);

  F1_ueberlauf = gate_ueberlauf(F1_mess_ereignisse, zeit) ? 1 : 0;
  const double q = static_cast<double>(F1_mess_ereignisse) / static_cast<double>(zeit);
  const double k =
      (f_ref_korrektur + static_cast<double>(SystemCoreClock)) * 0.25;  // capture ticks per second
  F1_ergebnis = k * q;
  if (F1_ueberlauf != 0) {
    F1_ergebnis = __builtin_inf();  // every value text of it reads "Ueberlauf"
  }
  F1_mess_dauer = 0;

  if (F1_messwert_vorhanden == 0) {
    F1_messwert_vorhanden = 1;  // the first evaluation only sets the baseline
    ueberlauf_neue_basis();
    return;
  }
  // two time stamps: the quantisation of the first and the last edge over
  // the span; least squares: the fit's (below)
  e.relativ = HR_ZWEI_STEMPEL_TICKS / static_cast<double>(zeit);
  if (F1_methode != 0 && zeit <= 0xFFFFFFFFu) {
    const double f = hr_ergebnis(k, &e.stellen);
    if (F1_ueberlauf == 0) {
      F1_ergebnis = f;
    }
  } else if (F1_methode != 0) {
    // a least-squares gate longer than its 32-bit times hold gives the
    // two-stamp value of its first and last edge
    hr_tor_freigeben();
    e.methode = mess_methode::ZWEI_STEMPEL;
  }
  ergebnis_annehmen(e);
}

uint8_t gezeigte_stellen(const messergebnis &e) {
  if (e.methode == mess_methode::ZWEI_STEMPEL) {
    return static_cast<uint8_t>(F1_stellen);
  }
  const int zeile = zeilen_stellen();
  const int d = e.stellen > zeile ? zeile : e.stellen;
  return static_cast<uint8_t>(d < 1 ? 1 : d);
}
