// Value texts: engineering format, MHz only, centring, and the limits of
// each (digit counts, values outside the unit tables, widths).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "usart0.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

struct Fall {
  double x;
  char art;  // WANDEL_F, WANDEL_P, WANDEL_D
  uint8_t stellen;
  int8_t format;  // anzeige_format
  int8_t mhz;     // nur_MHz
  const char *kopf;
  uint8_t breite;  // 0: wandel_Fx, else Fx_str_mittig on that many columns
  const char *text;
};

std::string text_fuer(const Fall &f) {
  nur_MHz = f.mhz;
  anzeige_format = f.format;
  char s[TEXT_PUFFER];
  std::memset(s, 'x', sizeof s);
  if (f.breite == 0) {
    wandel_Fx(f.kopf, f.x, static_cast<anzeige>(f.art), s, f.stellen, anzeige_text_form());
  } else {
    lcd_breite = f.breite;
    Fx_str_mittig(f.kopf, f.x, static_cast<anzeige>(f.art), s, f.stellen, anzeige_text_form());
  }
  EXPECT_NE(std::memchr(s, '\0', sizeof s), nullptr);
  return s;
}

std::string beschreibung(const Fall &f) {
  char b[160];
  std::snprintf(b, sizeof b, "x=%.17g art=%d stellen=%d format=%d nur_MHz=%d kopf=\"%s\" breite=%d", f.x,
                f.art, f.stellen, f.format, f.mhz, f.kopf, f.breite);
  return b;
}

constexpr char F = WANDEL_F, P = WANDEL_P, D = WANDEL_D;

// Everyday values: 7 digits, point, unit names, empty header unless given.
const Fall BEISPIELE[] = {
    {1000, F, 7, 0, 0, "", 0, "1.000000 kHz"},
    {1000, P, 7, 0, 0, "", 0, "1.000000 ms "},
    {1000, D, 7, 0, 0, "", 0, "1.000000 krpm"},
    // rounding into the next unit
    {999.99996, F, 7, 0, 0, "", 0, "1.000000 kHz"},
    {999.99994, F, 7, 0, 0, "", 0, "999.9999 Hz "},
    {999.99996, P, 7, 0, 0, "", 0, "1.000000 ms "},
    {999999.99996, D, 7, 0, 0, "", 0, "1.000000 Mrpm"},
    {999.6, F, 3, 0, 0, "", 0, "1.00 kHz"},
    // exact decimal halves: the double values decide
    {7.0000005, F, 7, 0, 0, "", 0, "7.000000 Hz "},
    {1.0000015, F, 7, 0, 0, "", 0, "1.000002 Hz "},
    // small values
    {0.5, F, 7, 0, 0, "", 0, "500.0000 mHz"},
    {0.5, P, 7, 0, 0, "", 0, "2.000000 sek"},
    {0.5, D, 7, 0, 0, "", 0, "500.0000 mrpm"},
    {0.001, F, 7, 0, 0, "", 0, "1.000000 mHz"},
    // below 0.001, not-a-number and minus infinity with them
    {0.0009999, F, 7, 0, 0, "", 0, "0.000000 Hz "},
    {0.0, F, 7, 0, 0, "", 0, "0.000000 Hz "},
    {-5.0, F, 7, 0, 0, "", 0, "0.000000 Hz "},
    {0.0009999, P, 7, 0, 0, "", 0, "0.000000 Hz "},
    {0.0, P, 7, 0, 0, "", 0, "0.000000 Hz "},
    {-5.0, P, 7, 0, 0, "", 0, "0.000000 Hz "},
    {0.0009999, D, 7, 0, 0, "", 0, "0.000000 rpm"},
    {0.0, D, 7, 0, 0, "", 0, "0.000000 rpm"},
    {-5.0, D, 7, 0, 0, "", 0, "0.000000 rpm"},
    {0.0009999, F, 7, 1, 0, "", 0, "0.000000E+0"},
    {0.0, P, 7, 1, 0, "", 0, "0.000000E+0"},
    {-5.0, D, 7, 1, 0, "", 0, "0.000000E+0"},
    {NAN_, F, 7, 0, 0, "", 0, "0.000000 Hz "},
    {NAN_, P, 7, 0, 0, "", 0, "0.000000 Hz "},
    {-INF, D, 7, 0, 0, "", 0, "0.000000 rpm"},
    // position of the point
    {1, F, 7, 0, 0, "", 0, "1.000000 Hz "},
    {10, F, 7, 0, 0, "", 0, "10.00000 Hz "},
    {100, F, 7, 0, 0, "", 0, "100.0000 Hz "},
    {12345678.9, F, 7, 0, 0, "", 0, "12.34568 MHz"},
    {1.5e9, F, 7, 0, 0, "", 0, "1.500000 GHz"},
    {999999999.9, F, 7, 0, 0, "", 0, "1.000000 GHz"},
    // periods
    {1, P, 7, 0, 0, "", 0, "1.000000 sek"},
    {3, P, 7, 0, 0, "", 0, "333.3333 ms "},
    {12345678.9, P, 7, 0, 0, "", 0, "81.00000 ns "},
    {37.5e6, P, 7, 0, 0, "", 0, "26.66667 ns "},
    {1e9, P, 7, 0, 0, "", 0, "1.000000 ns "},
    // speeds
    {60, D, 7, 0, 0, "", 0, "60.00000 rpm"},
    {1500, D, 7, 0, 0, "", 0, "1.500000 krpm"},
    // formats 1 to 3
    {1000, F, 7, 1, 0, "", 0, "1.000000E+3"},
    {1000, P, 7, 1, 0, "", 0, "1.000000E-3"},
    {0.5, F, 7, 1, 0, "", 0, "500.0000E-3"},
    {1e12 / 2, P, 7, 1, 0, "", 0, "2.000000E-12"},
    {1000, F, 7, 2, 0, "", 0, "1,000000 kHz"},
    {1000, P, 7, 2, 0, "", 0, "1,000000 ms "},
    {1000, F, 7, 3, 0, "", 0, "1,000000E+3"},
    {1000, F, 7, 0x7C, 0, "", 0, "1.000000 kHz"},  // bits above 1 have no effect
    // headers
    {1000, F, 7, 0, 0, "F = ", 0, "F = 1.000000 kHz"},
    {1000, P, 7, 0, 0, "P = ", 0, "P = 1.000000 ms "},
    // digit counts
    {123.456789, F, 3, 0, 0, "", 0, "123. Hz "},
    {123.456789, F, 4, 0, 0, "", 0, "123.5 Hz "},
    {123.456789, F, 9, 0, 0, "", 0, "123.456789 Hz "},
    {123.456789, F, 15, 0, 0, "", 0, "123.456789000000 Hz "},
    {1.5, F, 1, 0, 0, "", 0, "2. Hz "},
    // MHz only; the header is not written
    {12.3456789e6, F, 7, 0, 1, "F = ", 0, "12.34568 MHz"},
    {150e6, F, 7, 0, 1, "F = ", 0, "150.0000 MHz"},
    {1.5e9, F, 7, 0, 1, "F = ", 0, "1500.000 MHz"},
    {12e9, F, 7, 0, 1, "F = ", 0, "12000.000 MHz"},
    {0.5e6, F, 7, 0, 1, "F = ", 0, " .5000000 MHz"},
    {1000, F, 7, 0, 1, "F = ", 0, " .0010000 MHz"},
    {0, F, 7, 0, 1, "F = ", 0, " .0000000 MHz"},
    {9999999.99, F, 7, 0, 1, "F = ", 0, "10.000000 MHz"},
    {999999.99999, F, 7, 0, 1, "", 0, "1.0000000 MHz"},
    {12.3456789e6, F, 4, 0, 1, "F = ", 0, "12.35 MHz"},
    {1.5e9, F, 4, 0, 1, "F = ", 0, "1500 MHz"},
    {12.3456789e6, F, 7, 3, 1, "F = ", 0, "12.34568 MHz"},
    {1e6, P, 7, 0, 1, "P = ", 0, "P = 1.000000 us "},
    {1000, D, 7, 0, 1, "", 0, "1.000000 krpm"},
    // centring on 16 and 20 columns
    {1000, F, 7, 0, 0, "", 16, "  1.000000 kHz  "},
    {1000, F, 7, 0, 0, "", 20, "    1.000000 kHz    "},
    {1500, D, 7, 0, 0, "", 16, " 1.500000 krpm  "},
    {1500, D, 7, 0, 0, "", 20, "   1.500000 krpm    "},
    {1000, F, 7, 0, 0, "F = ", 16, "F = 1.000000 kHz"},
    {1000, F, 7, 0, 0, "F = ", 20, "  F = 1.000000 kHz  "},
    {1000, F, 10, 0, 0, "F = ", 16, "F = 1.000000000 "},
    {0.5e6, F, 7, 0, 1, "F = ", 16, "  .5000000 MHz  "},
    {1000, P, 7, 0, 0, "P = ", 16, "P = 1.000000 ms "},
    {12345.678, F, 7, 0, 0, "F = ", 16, "F = 12.34568 kHz"},
    {12345.678, P, 7, 0, 0, "P = ", 16, "P = 81.00001 us "},
    {1000 * 60.0, D, 7, 0, 0, "", 16, " 60.00000 krpm  "},
};

// Values and settings outside what the measurement delivers: what this firmware shows.
const Fall GRENZEN[] = {
    // outside the unit tables, infinity included
    {999.99999e9, F, 7, 0, 0, "", 0, "Ueberlauf"},  // rounds to 1000 GHz
    {999.9999e9, F, 7, 0, 0, "", 0, "999.9999 GHz"},
    {1e12, F, 7, 0, 0, "F = ", 0, "F = Ueberlauf"},
    {1e300, D, 7, 0, 0, "", 0, "Ueberlauf"},
    {INF, F, 7, 0, 0, "", 0, "Ueberlauf"},
    {INF, P, 7, 0, 0, "P = ", 0, "P = Ueberlauf"},
    {INF, D, 7, 1, 0, "", 0, "Ueberlauf"},
    {1e12, P, 7, 0, 0, "", 0, "1.000000 ps "},
    {1.0000001e12, P, 7, 0, 0, "", 0, "Ueberlauf"},  // period below 1 ps
    {0.999e12, P, 7, 0, 0, "", 0, "1.001001 ps "},
    {0.001, P, 7, 0, 0, "", 0, "Ueberlauf"},              // period 1000 s
    {1.0 / 999.9999996, P, 7, 0, 0, "", 0, "Ueberlauf"},  // rounds to 1000 s
    {1.0 / 999.9999, P, 7, 0, 0, "", 0, "999.9999 sek"},
    {INF, F, 7, 0, 1, "F = ", 0, "Ueberlauf"},
    {1e12, F, 7, 0, 1, "", 0, "Ueberlauf"},
    {999999999999.0, F, 15, 0, 1, "", 0, "999999.99999899999 MHz"},
    {NAN_, F, 7, 0, 1, "", 0, " .0000000 MHz"},
    {-INF, F, 7, 0, 1, "", 0, " .0000000 MHz"},
    {-0.5e6, F, 7, 0, 1, "", 0, " .0000000 MHz"},
    // the scaling by 0.1 rounds the largest double below 10^6 up to 100 and 10,
    // so the text keeps four integer digits in the smaller unit
    {999999.99999999988, F, 7, 0, 0, "", 0, "1000.000 kHz"},
    {999999.99999999988, F, 3, 0, 0, "", 0, "1000. kHz"},
    // digit counts: at least 1, at most 15; missing integer digits are zeros
    {123.456789, F, 0, 0, 0, "", 0, "100. Hz "},
    {123.456789, F, 1, 0, 0, "", 0, "100. Hz "},
    {123.456789, F, 2, 0, 0, "", 0, "120. Hz "},
    {153.456789, F, 1, 2, 0, "", 0, "200, Hz "},
    {999.6, F, 1, 0, 0, "", 0, "1. kHz"},
    {123.456789, F, 16, 0, 0, "", 0, "123.456789000000 Hz "},
    {123.456789, F, 255, 0, 0, "", 0, "123.456789000000 Hz "},
    {1e6, F, 0, 0, 1, "", 0, "1 MHz"},
    {0.5e6, F, 20, 0, 1, "", 0, " .500000000000000 MHz"},
    // MHz only with fewer digits than thresholds reached: no decimals
    {1.5e9, F, 3, 0, 1, "", 0, "1500 MHz"},
    {12.5e6, F, 1, 0, 1, "", 0, "12 MHz"},
    {13.5e6, F, 1, 0, 1, "", 0, "14 MHz"},
    // the library's fault: values below one unit of the last place that round to 5
    {45, F, 4, 0, 1, "", 0, " .0000 MHz"},
    {50, F, 4, 0, 1, "", 0, " .0000 MHz"},  // 1e-6 x 50 lies below 5e-5
    {51, F, 4, 0, 1, "", 0, " .0001 MHz"},
    {0.046e6, F, 1, 0, 1, "", 0, " .0 MHz"},
    {0.5, F, 6, 0, 1, "", 0, " .000000 MHz"},
    {0.5000001, F, 6, 0, 1, "", 0, " .000001 MHz"},
    // a header longer than the buffer allows is cut
    {1000, F, 15, 0, 0, "0123456789012345678901234567890123456789", 0,
     "0123456789012345678901234567"
     "1.00000000000000 kHz"},
    // widths above 20: filled with blanks like the narrower ones, at most 49
    {1000, F, 7, 0, 0, "", 24, "      1.000000 kHz      "},
    {1000, F, 7, 0, 0, "", 255, "                  1.000000 kHz                   "},
    {1000, F, 7, 0, 0, "", 1, "1"},
};

class Format : public ::testing::Test {
 protected:
  void TearDown() override {
    nur_MHz = 0;
    anzeige_format = 0;
    lcd_breite = 16;
  }
};

// Every entry of the frequency, period and speed unit tables, as unit name
// and as exponent suffix: a wrong exponent for one unit shows here.
const Fall EINHEITEN[] = {
    {1.5e9, F, 7, 0, 0, "", 0, "1.500000 GHz"},   {1.5e9, F, 7, 1, 0, "", 0, "1.500000E+9"},
    {1.5e6, F, 7, 0, 0, "", 0, "1.500000 MHz"},   {1.5e6, F, 7, 1, 0, "", 0, "1.500000E+6"},
    {1.5e3, F, 7, 0, 0, "", 0, "1.500000 kHz"},   {1.5e3, F, 7, 1, 0, "", 0, "1.500000E+3"},
    {1.5, F, 7, 0, 0, "", 0, "1.500000 Hz "},     {1.5, F, 7, 1, 0, "", 0, "1.500000E+0"},
    {1.5e-3, F, 7, 0, 0, "", 0, "1.500000 mHz"},  {1.5e-3, F, 7, 1, 0, "", 0, "1.500000E-3"},
    {0.5, P, 7, 0, 0, "", 0, "2.000000 sek"},     {0.5, P, 7, 1, 0, "", 0, "2.000000E+0"},
    {500, P, 7, 0, 0, "", 0, "2.000000 ms "},     {500, P, 7, 1, 0, "", 0, "2.000000E-3"},
    {5e5, P, 7, 0, 0, "", 0, "2.000000 us "},     {5e5, P, 7, 1, 0, "", 0, "2.000000E-6"},
    {5e8, P, 7, 0, 0, "", 0, "2.000000 ns "},     {5e8, P, 7, 1, 0, "", 0, "2.000000E-9"},
    {5e11, P, 7, 0, 0, "", 0, "2.000000 ps "},    {5e11, P, 7, 1, 0, "", 0, "2.000000E-12"},
    {1.5e9, D, 7, 0, 0, "", 0, "1.500000 Grpm"},  {1.5e9, D, 7, 1, 0, "", 0, "1.500000E+9"},
    {1.5e6, D, 7, 0, 0, "", 0, "1.500000 Mrpm"},  {1.5e6, D, 7, 1, 0, "", 0, "1.500000E+6"},
    {1.5e3, D, 7, 0, 0, "", 0, "1.500000 krpm"},  {1.5e3, D, 7, 1, 0, "", 0, "1.500000E+3"},
    {1.5, D, 7, 0, 0, "", 0, "1.500000 rpm"},     {1.5, D, 7, 1, 0, "", 0, "1.500000E+0"},
    {1.5e-3, D, 7, 0, 0, "", 0, "1.500000 mrpm"}, {1.5e-3, D, 7, 1, 0, "", 0, "1.500000E-3"},
};

TEST_F(Format, JedeEinheitInBeidenFormen) {
  for (const Fall &f : EINHEITEN) {
    EXPECT_EQ(text_fuer(f), f.text) << beschreibung(f);
  }
}

TEST_F(Format, AlltagswerteMitSiebenStellen) {
  for (const Fall &f : BEISPIELE) {
    EXPECT_EQ(text_fuer(f), f.text) << beschreibung(f);
  }
}

// The measurement functions' values: seconds as they are, a ratio in
// percent, a count with every digit while a 16-column line holds them.
constexpr char S = WANDEL_S, V = WANDEL_V, N = WANDEL_N;
const Fall FUNKTIONEN[] = {
    {3e-5, S, 7, 0, 0, "", 0, "30.00000 us "},
    {1.5, S, 7, 0, 0, "", 0, "1.500000 sek"},
    {2.5e-8, S, 4, 1, 0, "", 0, "25.00E-9"},
    {0.0, S, 3, 0, 0, "", 0, "0.00 sek"},
    {INF, S, 7, 0, 0, "", 0, "Ueberlauf"},
    {0.3, V, 7, 0, 0, "", 0, "30.00000 %"},
    {1.0, V, 7, 0, 0, "", 0, "100.0000 %"},
    {0.0123456789, V, 4, 2, 0, "", 0, "1,235 %"},
    {INF, V, 7, 0, 0, "", 0, "Ueberlauf"},
    {0.0, N, 7, 0, 0, "", 0, "0 Imp"},
    {18750000.0, N, 7, 0, 0, "", 0, "18750000 Imp"},
    {999999999999.0, N, 3, 0, 0, "", 0, "999999999999 Imp"},
    {1234567890123.0, N, 7, 0, 0, "", 0, "1.234568E+12 Imp"},
    {INF, N, 7, 0, 0, "", 0, "Ueberlauf"},
};

TEST_F(Format, WerteDerMessfunktionen) {
  for (const Fall &f : FUNKTIONEN) {
    EXPECT_EQ(text_fuer(f), f.text) << beschreibung(f);
  }
}

TEST_F(Format, GrenzenBleibenImPuffer) {
  for (const Fall &f : GRENZEN) {
    const std::string t = text_fuer(f);
    EXPECT_EQ(t, f.text) << beschreibung(f);
    EXPECT_LT(t.size(), static_cast<size_t>(TEXT_PUFFER));
  }
}

// Every display line is exactly lcd_breite long, also for texts longer than the line.
TEST_F(Format, ZeileHatGenauDieBreite) {
  for (uint8_t breite : {1, 8, 16, 19, 20, 21, 40, 49}) {
    for (const char *kopf : {"", "F = ", "P = "}) {
      for (double x : {0.0, 1.0, 1000.0, 123456.789, 1e15}) {
        Fall f{x, F, 15, 0, 0, kopf, breite, ""};
        EXPECT_EQ(text_fuer(f).size(), breite) << beschreibung(f);
      }
    }
  }
}

// The MHz-only text is "%.*f MHz" of 1e-6 x, correctly rounded: glibc's
// printing is the reference, around every decimal border of every precision.
TEST_F(Format, NurMHzGleichGlibc) {
  int verglichen = 0;
  for (int praezision = 0; praezision <= 15; praezision++) {
    for (int exp = -8; exp <= 5; exp++) {
      for (int mantisse = 1; mantisse <= 99; mantisse++) {
        const double grenze = (mantisse - 0.5) * std::pow(10.0, exp - praezision);
        for (double v : {std::nextafter(grenze, 0.0), grenze, std::nextafter(grenze, 1e300)}) {
          const double x = v * 1e6;
          if (!(x > 0.0) || x >= 1e6) {
            continue;  // below 1 MHz the precision equals the digit count
          }
          const double produkt = 1e-6 * x;
          char erwartet[80];
          std::snprintf(erwartet, sizeof erwartet, "%.*f MHz", praezision, produkt);
          if (erwartet[0] == '0') {
            erwartet[0] = ' ';
          }
          Fall f{x, F, static_cast<uint8_t>(praezision == 0 ? 1 : praezision), 0, 1, "", 0, ""};
          if (praezision == 0) {
            continue;  // precision 0 below 1 MHz needs 0 digits, which are at least 1
          }
          ASSERT_EQ(text_fuer(f), erwartet) << beschreibung(f);
          verglichen++;
        }
      }
    }
  }
  EXPECT_GT(verglichen, 10000);
}

}  // namespace
