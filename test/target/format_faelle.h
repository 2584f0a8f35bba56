// The table of value-text cases formatted by the target test image and by
// the host program alike. Every input is made from integers, bit patterns
// and single IEEE operations (+ - * /), so that both builds get the same
// doubles; what the texts then show depends only on the firmware's code.
#pragma once

#include <cstdint>

#include "f_zaehler.h"
#include "lcd.h"

namespace format_tabelle {

constexpr int FAELLE = 2000;

struct Fall {
  double x;
  char art;
  uint8_t stellen;
  int8_t format;   // anzeige_format
  int8_t mhz;      // nur_MHz
  uint8_t kopf;    // index into KOEPFE
  uint8_t breite;  // 0: wandel_Fx, else Fx_str_mittig on that many columns
};

inline const char *const KOEPFE[] = {"", "F = ", "P = "};

inline uint64_t mischen(uint64_t z) {  // splitmix64
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct Zufall {
  uint64_t z;
  uint32_t bis(uint32_t n) {
    z = mischen(z);
    return static_cast<uint32_t>((z >> 32) % n);
  }
  uint64_t bits() {
    z = mischen(z);
    return z;
  }
};

inline double aus_bits(uint64_t b) {
  return __builtin_bit_cast(double, b);
}
inline uint64_t als_bits(double d) {
  return __builtin_bit_cast(uint64_t, d);
}

// 10^n by exact multiplications (n <= 22), negative n by one division
inline double zehn_hoch(int n) {
  double p = 1.0;
  for (int i = 0; i < (n < 0 ? -n : n); i++) {
    p = p * 10.0;
  }
  return n < 0 ? 1.0 / p : p;
}

inline uint64_t u64_zehn_hoch(int n) {
  uint64_t p = 1;
  for (int i = 0; i < n; i++) {
    p *= 10;
  }
  return p;
}

// a few ulps up or down, toward zero or away (positive x)
inline double nachbar(double x, int ulps) {
  if (!(x > 0.0) || ulps == 0) {
    return x;
  }
  return aus_bits(static_cast<uint64_t>(static_cast<int64_t>(als_bits(x)) + ulps));
}

inline Fall fall(int i) {
  Zufall r{static_cast<uint64_t>(i) * 0x100000001B3ULL + 17};
  Fall f{};
  f.art = static_cast<char>(r.bis(3));
  f.format = static_cast<int8_t>(r.bis(4));
  f.kopf = static_cast<uint8_t>(r.bis(3));
  const uint32_t b = r.bis(6);
  f.breite = b == 0 ? 16 : (b == 1 ? 20 : 0);
  switch (i % 4) {
    case 0: {  // engineering rounding border: (M + 1/2) units of the k-th digit
      const int k = 1 + static_cast<int>(i / 4 % 15);
      const int e = static_cast<int>(r.bis(16)) - 3;  // value from 10^-3 to 10^12
      const uint64_t unten = u64_zehn_hoch(k - 1);
      const uint64_t m = unten + r.bits() % (9 * unten);
      const double grenze = static_cast<double>(2 * m + 1) * zehn_hoch(e - k + 1) * 0.5;
      f.x = nachbar(grenze, static_cast<int>(r.bis(5)) - 2);
      f.stellen = static_cast<uint8_t>(k);
      f.mhz = static_cast<int8_t>(r.bis(4) == 0);
      break;
    }
    case 1: {  // MHz only: a border of the last decimal in each threshold range
      f.art = WANDEL_F;
      f.mhz = 1;
      f.stellen = static_cast<uint8_t>(1 + i / 4 % 15);
      const int t = static_cast<int>(r.bis(5));  // thresholds reached
      const int p = f.stellen > t ? f.stellen - t : 0;
      uint64_t m = 0;
      if (t > 0) {  // 10^(t-1) <= v < 10^t MHz
        const uint64_t unten = u64_zehn_hoch(t - 1 + p);
        m = unten + r.bits() % (9 * unten);
      } else if (r.bis(3) != 0) {  // below 1 MHz, from below one unit of the last place up
        const int q = static_cast<int>(r.bis(static_cast<uint32_t>(p) + 1));
        m = q == 0 ? 0 : u64_zehn_hoch(q - 1) + r.bits() % (9 * u64_zehn_hoch(q - 1));
      }
      double v = static_cast<double>(2 * m + 1) * zehn_hoch(-p) * 0.5;
      if (m == 0 && r.bis(2) != 0) {  // 0.4 to 0.6 of a unit: the library's fault
        v = static_cast<double>(40 + r.bis(21)) * zehn_hoch(-p - 2);
      }
      f.x = nachbar(v * 1e6, static_cast<int>(r.bis(5)) - 2);
      break;
    }
    case 2:  // any bit pattern and any setting, limits included
      f.x = aus_bits(r.bits());
      f.art = static_cast<char>(r.bis(4));
      f.stellen = static_cast<uint8_t>(r.bis(21));
      f.format = static_cast<int8_t>(r.bis(256));
      f.mhz = static_cast<int8_t>(r.bis(3));
      if (f.breite == 0 && r.bis(4) == 0) {
        f.breite = static_cast<uint8_t>(r.bis(50));
      }
      break;
    default:  // from 2^-11 to 2^43, random mantissa
      f.x = aus_bits((static_cast<uint64_t>(1012 + r.bis(55)) << 52) | (r.bits() >> 12));
      f.stellen = static_cast<uint8_t>(1 + r.bis(15));
      f.mhz = static_cast<int8_t>(r.bis(2));
      break;
  }
  return f;
}

inline void text(const Fall &f, char *s) {
  nur_MHz = f.mhz;
  anzeige_format = f.format;
  if (f.breite != 0) {
    lcd_breite = f.breite;
    Fx_str_mittig(KOEPFE[f.kopf], f.x, static_cast<anzeige>(f.art), s, f.stellen, anzeige_text_form());
  } else {
    wandel_Fx(KOEPFE[f.kopf], f.x, static_cast<anzeige>(f.art), s, f.stellen, anzeige_text_form());
  }
}

}  // namespace format_tabelle
