// Random inputs for the value texts, built with AddressSanitizer and
// UndefinedBehaviorSanitizer: every text must end inside its 50-character
// buffer, display lines must be exactly as wide as asked, MHz-only texts
// must equal glibc's "%.*f MHz", and engineering texts must read back as
// the value within half a unit of their last digit.
//
//   fuzz_format [count [seed]]     default 1000000 inputs, seed 1
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "usart0.h"

namespace {

uint64_t zustand = 1;
uint64_t zufall() {  // xorshift64*
  zustand ^= zustand >> 12;
  zustand ^= zustand << 25;
  zustand ^= zustand >> 27;
  return zustand * 0x2545F4914F6CDD1DULL;
}
uint32_t zufall_bis(uint32_t n) {
  return static_cast<uint32_t>(zufall() % n);
}

double bits_als_double(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

double zufalls_wert() {
  static const double BESONDERE[] = {0.0,
                                     -0.0,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::max(),
                                     0.001,
                                     1e12,
                                     1e6,
                                     1e9,
                                     999.99996,
                                     999999999999.99};
  switch (zufall_bis(4)) {
    case 0:  // any bit pattern: the whole double range, NaNs and infinities
      return bits_als_double(zufall());
    case 1: {  // a special value or its neighbour
      const double b = BESONDERE[zufall_bis(sizeof BESONDERE / sizeof BESONDERE[0])];
      const uint32_t n = zufall_bis(3);
      return n == 0 ? b : std::nextafter(b, n == 1 ? 0.0 : HUGE_VAL);
    }
    case 2: {  // near a decimal border: (k +/- 0.5) * 10^e, a few ulps off
      const double e = static_cast<double>(static_cast<int>(zufall_bis(40)) - 22);
      const double k = static_cast<double>(zufall_bis(2000));
      double x = (k + 0.5) * std::pow(10.0, e);
      for (uint32_t i = zufall_bis(4); i > 0; i--) {
        x = std::nextafter(x, zufall_bis(2) ? 0.0 : HUGE_VAL);
      }
      return x;
    }
    default:  // log-uniform from 1e-6 to 1e14
      return std::pow(10.0, -6.0 + 20.0 * static_cast<double>(zufall() >> 11) * 0x1p-53);
  }
}

std::string zufalls_kopf() {
  switch (zufall_bis(4)) {
    case 0:
      return "";
    case 1:
      return "F = ";
    case 2:
      return "P = ";
    default: {
      std::string k(zufall_bis(70), ' ');
      for (char &c : k) {
        c = static_cast<char>(1 + zufall_bis(255));  // any byte but NUL
      }
      return k;
    }
  }
}

int fehler = 0;
void melde(const char *was, double x, int art, int stellen, const char *text, const char *erwartet = "") {
  if (++fehler <= 20) {
    std::fprintf(
        stderr,
        "%s: x=%.17g (0x%016llx) art=%d stellen=%d nur_MHz=%d format=%d breite=%d\n  \"%s\"  \"%s\"\n", was,
        x, static_cast<unsigned long long>([&] {
          uint64_t b;
          std::memcpy(&b, &x, sizeof b);
          return b;
        }()),
        art, stellen, nur_MHz, anzeige_format, lcd_breite, text, erwartet);
  }
}

// Scale of a unit string, or 0 for none of them.
double skala(const char *einheit, int art) {
  static const char *const NAMEN[] = {" GHz", " MHz", " kHz", " Hz ", " mHz",
                                      " sek", " ms ", " us ", " ns ", " ps "};
  static const char *const DREHZAHL[] = {" Grpm", " Mrpm", " krpm", " rpm", " mrpm"};
  static const double SKALA[] = {1e9, 1e6, 1e3, 1, 1e-3, 1, 1e-3, 1e-6, 1e-9, 1e-12};
  for (int i = 0; i < 10; i++) {
    if (art != WANDEL_D && std::strcmp(einheit, NAMEN[i]) == 0)
      return SKALA[i];
    if (art == WANDEL_D && i < 5 && std::strcmp(einheit, DREHZAHL[i]) == 0)
      return SKALA[i];
  }
  return 0;
}

// An engineering text with unit names reads back as x (or 1/x) within half a
// unit of its last digit, plus a little for the double arithmetic.
void pruefe_wert(double x, int art, int stellen, const char *text) {
  if (stellen < 3 || stellen > 15 || (anzeige_format & 1) != 0 || !(x >= 0.001) || std::isinf(x))
    return;
  if (std::strcmp(text, "Ueberlauf") == 0)
    return;
  char zahl[TEXT_PUFFER];
  std::strcpy(zahl, text);
  char *leer = std::strchr(zahl, ' ');
  if (leer == nullptr)
    return melde("no unit", x, art, stellen, text);
  const double s = skala(leer, art);
  *leer = '\0';
  for (char *c = zahl; *c != '\0'; c++) {
    if (*c == ',')
      *c = '.';
  }
  // every integer digit is written; the scaling by 0.1 may round a value just
  // below a power of 1000 up to four integer digits ("1000.000 kHz")
  const size_t ziffern = std::strlen(zahl) - 1;
  const size_t ganz = std::strcspn(zahl, ".");
  const size_t soll_ziffern = ganz > static_cast<size_t>(stellen) ? ganz : static_cast<size_t>(stellen);
  if (s == 0 || ganz > 4 || ziffern != soll_ziffern)
    return melde("digits or unit", x, art, stellen, text);
  const double soll = art == WANDEL_P ? 1.0 / x : x;
  const double gelesen = std::strtod(zahl, nullptr) * s;
  const double toleranz = soll * (0.5 * std::pow(10.0, 1 - stellen) + 1e-14) + 0.5e-15 * s;
  if (std::fabs(gelesen - soll) > toleranz * 1.0000001)
    melde("value", x, art, stellen, text);
}

}  // namespace

int main(int argc, char **argv) {
  const long anzahl = argc > 1 ? std::atol(argv[1]) : 1000000;
  zustand = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 1;
  if (zustand == 0)
    zustand = 1;
  long mhz_verglichen = 0;
  long werte_geprueft = 0;
  for (long n = 0; n < anzahl; n++) {
    const double x = zufalls_wert();
    const char art = static_cast<char>(zufall_bis(8) == 0 ? zufall_bis(256) : zufall_bis(3));
    const auto stellen = static_cast<uint8_t>(zufall_bis(16) == 0 ? zufall_bis(256) : zufall_bis(21));
    nur_MHz = static_cast<int8_t>(zufall_bis(2) ? 0 : (zufall_bis(4) ? 1 : zufall_bis(256)));
    anzeige_format = static_cast<int8_t>(zufall_bis(256));
    lcd_breite = static_cast<uint8_t>(zufall_bis(8) == 0 ? zufall_bis(256) : zufall_bis(41));
    const std::string kopf = zufalls_kopf();

    // exactly the buffer size on the heap: any write past it stops ASan
    char *s = new char[TEXT_PUFFER];
    std::memset(s, 0x7F, TEXT_PUFFER);
    wandel_Fx(kopf.c_str(), x, static_cast<anzeige>(art), s, stellen, anzeige_text_form());
    const void *ende = std::memchr(s, '\0', TEXT_PUFFER);
    if (ende == nullptr) {
      melde("no NUL", x, art, stellen, "");
    } else {
      if (art == WANDEL_F && nur_MHz != 0 && x > 0.0 && x < 1e12) {
        int schwellen = (x >= 1e6) + (x >= 1e7) + (x >= 1e8) + (x >= 1e9);
        const int st = stellen < 1 ? 1 : (stellen > 15 ? 15 : stellen);
        char erwartet[80];
        std::snprintf(erwartet, sizeof erwartet, "%.*f MHz", st > schwellen ? st - schwellen : 0, 1e-6 * x);
        if (erwartet[0] == '0')
          erwartet[0] = ' ';
        if (std::strcmp(s, erwartet) != 0)
          melde("MHz text", x, art, stellen, s, erwartet);
        mhz_verglichen++;
      } else if (kopf.empty() && !(art == WANDEL_F && nur_MHz != 0) && art >= 0 && art <= 2) {
        pruefe_wert(x, art, stellen, s);
        werte_geprueft++;
      }
    }
    delete[] s;

    char *zeile = new char[TEXT_PUFFER];
    Fx_str_mittig(kopf.c_str(), x, static_cast<anzeige>(art), zeile, stellen, anzeige_text_form());
    const void *zende = std::memchr(zeile, '\0', TEXT_PUFFER);
    const size_t breite = lcd_breite < TEXT_PUFFER ? lcd_breite : TEXT_PUFFER - 1;
    if (zende == nullptr || std::strlen(zeile) != breite)
      melde("line width", x, art, stellen, zeile);
    delete[] zeile;
  }
  std::printf(
      "fuzz_format: %ld inputs, %ld MHz texts equal to glibc, %ld engineering texts read back, %d faults\n",
      anzahl, mhz_verglichen, werte_geprueft, fehler);
  return fehler == 0 ? 0 : 1;
}
