// High-resolution evaluation: the least-squares frequency through every edge
// of a gate, from the sums of time stamps the DMA sniffer forms, with the
// standard uncertainty the residuals of the fit show.

#include "hochaufloesung.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "einstellungen.h"
#include "f_zaehler.h"
#include "reg_zugriff.h"

int8_t F1_methode = EINST_F1_METHODE;
double F1_unsicherheit = 0.0;

HrTor hr_tore[2];
volatile uint8_t hr_zustand = HR_FREI;

namespace {

// A consistent reading of the capture: edge count (remaining transfers plus
// reloads, falling by one per edge), the last time stamp, the sniffer's sum
// of all stamps moved so far.
struct Stand {
  uint32_t zahl;
  uint32_t stempel;
  uint32_t summe;
};

// sniffer on channel 0 (DMACH 0), CALC = sum
constexpr uint32_t SNIFF_SUMME = DMA::SNIFF_CTRL_EN | (DMA::SNIFF_CALC_SUM << DMA::SNIFF_CTRL_CALC_LSB);
static_assert(SNIFF_SUMME == 0x1E1, "sniffer: channel 0, sum");

// The gate tick's own state, in one place (one base address in the handler).
struct Lauf {
  Stand vorher;  // reading at the last gate tick
  Stand anfang;  // reading at the first edge of the gate being filled
  // gate tick near that edge (apart from Stand: a 16-byte copy would be a
  // library call, in flash)
  uint32_t anfang_takt;
  uint32_t ticks;  // gate ticks summed into the gate being filled
  uint32_t teil;   // (ticks * HR_GRUPPEN) modulo ende
  // the block being gathered for the weighted sums: three readings' edges
  uint32_t gew_n;
  uint64_t gew_summe;
  uint32_t gew_davor;   // edges of the gate before it
  uint32_t gew_anfang;  // ticks at its start
  uint8_t gew_lesungen;
  // The gate being filled keeps the length it began with (a gate time
  // changed meanwhile takes effect with the next gate): its ticks, and its
  // place per tick, 2^24 / ende; the next gate's, as the main loop set them.
  uint32_t schritt;
  uint32_t ende;
  uint32_t naechster_schritt;
  uint32_t naechstes_ende;
  uint8_t gruppe;    // group the next block goes to
  uint8_t aktiv;     // gate being filled; the other one is handed out
  uint8_t laeuft;    // 0: the next gate tick only takes its reading
  uint8_t zwischen;  // ticks since the last reading
};
Lauf hr = {};
constexpr uint8_t HR_LESE_ABSTAND = 3;
// variance of the weighted slope for white scatter against the line's:
// the integrals of a^2 with a ~ u (1 - u) (2u - 1) and with a ~ u - 1/2,
// each scaled to a slope of one: 120/7 against 12
constexpr double GEWICHT_VARIANZ = 10.0 / 7.0;
uint8_t eingerichtet = 0;  // 1: sniffer and gate sums set up (hr_start)

// Everything the gate tick calls runs from RAM (IM_RAM), as the handler
// itself does: it goes on while the flash cannot be read (a settings save),
// and calls no library function, which would lie in flash.

// As get_time_count, with the sniffer's sum read in the same pause.
IM_RAM void hr_lesen(Stand *s) {
  uint32_t rest = 0;
  uint32_t stempel = 0;
  uint32_t summe = 0;
  uint32_t nachladungen = 0;
  uint32_t vorher = 0;
  do {
    vorher = F1_nachladungen;
    reg_loeschen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);
    rest = reg_lesen(DMA::CH0_AL1_TRANS_COUNT_TRIG);
    stempel = F1_time_stamp;
    summe = reg_lesen(DMA::SNIFF_DATA);
    nachladungen = F1_nachladungen;
    reg_setzen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);
  } while (nachladungen != vorher);
  s->zahl = rest + nachladungen;
  s->stempel = stempel;
  s->summe = summe;
}

IM_RAM void tor_leeren(HrTor &tor) {
  for (int g = 0; g < HR_GRUPPEN; g++) {
    tor.n[g] = 0;
    tor.summe[g] = 0;
  }
  tor.gew_zeit[0] = 0;
  tor.gew_zeit[1] = 0;
  tor.gew_index[0] = 0;
  tor.gew_index[1] = 0;
  tor.gew_kanten = 0;
  tor.kanten = 0;
}

IM_RAM void tor_beginnen(const Stand &s) {
  hr.ende = hr.naechstes_ende;
  hr.schritt = hr.naechster_schritt;
  hr.anfang = s;
  hr.anfang_takt = stempel_takt_von(s.stempel);
  hr.ticks = 0;
  hr.gew_n = 0;
  hr.gew_summe = 0;
  hr.gew_davor = 0;
  hr.gew_anfang = 0;
  hr.gew_lesungen = 0;
  hr.teil = 0;
  hr.gruppe = 0;
  hr.zwischen = 0;
  tor_leeren(hr_tore[hr.aktiv]);
}

// a * b for b < 2^16 from two 32-bit products (the chip's multiplier gives
// the low 32 bits only; the library's 64-bit product costs far more)
[[gnu::always_inline]] inline uint64_t mal16(uint32_t a, uint32_t b) {
  return static_cast<uint64_t>((a & 0xFFFFu) * b) + (static_cast<uint64_t>((a >> 16) * b) << 16);
}

// a * b, any 32-bit factors, from 32-bit products
[[gnu::always_inline]] inline uint64_t mal32(uint32_t a, uint32_t b) {
  return mal16(a, b & 0xFFFFu) + (mal16(a, b >> 16) << 16);
}

// Place in the gate (0..65536) of the block between the gate ticks `von`
// and `bis`: its middle; from the gate's end on 65536.
IM_RAM uint32_t platz(uint32_t von, uint32_t bis) {
  const uint32_t mitte2 = von + bis;
  if (mitte2 >= 2 * hr.ende) {
    return 65536;
  }
  return (mitte2 * hr.schritt) >> 9;  // (mitte2 / 2) x step, 2^24 -> 2^16
}

// Length and step of the place for the next gate, F1_messzeit ticks (main
// loop: the division is a library call; the gate tick takes both words
// over when that gate begins).
void schritt_setzen() {
  const uint32_t ende = F1_messzeit;
  const uint32_t schritt = (1u << 24) / ende;
  const uint32_t maske = irq_sperren();
  hr.naechstes_ende = ende;
  hr.naechster_schritt = schritt;
  irq_wiederherstellen(maske);
}

// uint64 to double without the library's conversion (on the chip it goes
// through two conversions, a multiplication and an addition): the exponent
// and mantissa bits set directly; above 2^53 the bits below are cut off.
double als_double(uint64_t v) {
  if (v == 0) {
    return 0.0;
  }
  const auto hoch = static_cast<uint32_t>(v >> 32);
  const auto tief = static_cast<uint32_t>(v);
  const int oben = hoch != 0 ? 63 - __builtin_clz(hoch) : 31 - __builtin_clz(tief);
  const uint64_t mantisse = oben >= 52 ? v >> (oben - 52) : v << (52 - oben);
  const uint64_t bits = (static_cast<uint64_t>(1023 + oben) << 52) | (mantisse & ((1ULL << 52) - 1));
  double d = 0.0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Denominator of the simplest ratio p/q that the period (ticks) cannot be
// told apart from over n edges: |period - p/q| n < 1/q. Near such a ratio
// the time stamps repeat a pattern of q phases, and a drift of the phase by
// less than 1/q tick over the gate leaves every stamp as it is. The
// candidates are the convergents of dauer / n (the two-stamp period, an
// exact ratio within 1/n of the period, so its convergents well below n are
// the period's); denominators above k_grenze are no longer counted (0).
// Euclid's remainder is |k dauer - h n| for each convergent h / k, so
// |period k - h| n >= rest - k d with d = |period n - dauer|: only where
// rest <= k d + 1 can the ratio match, and only there is it computed.
double rast_nenner(double periode, uint32_t dauer, uint32_t n, uint32_t k_grenze) {
  const double grenze = static_cast<double>(n);
  const auto d = static_cast<uint32_t>(std::fabs(periode * grenze - static_cast<double>(dauer))) + 1u;
  uint32_t zaehler = dauer;  // Euclid on dauer / n
  uint32_t nenner = n;
  // convergents h / k, as integers: k stays below n / 10, h below 2^32 (k
  // times the period, at most the gate's 2^32 ticks)
  uint64_t h_alt = 1;
  uint32_t k_alt = 0;
  uint64_t h = 0;
  uint32_t k = 1;
  bool erster = true;
  while (nenner != 0) {
    const uint32_t ganz = zaehler / nenner;
    const uint32_t rest = zaehler - ganz * nenner;
    zaehler = nenner;
    nenner = rest;
    if (erster) {
      h = ganz;
    } else {
      const uint64_t k_neu = static_cast<uint64_t>(ganz) * k + k_alt;
      if (k_neu > k_grenze) {
        return 0.0;  // from there on too small to count
      }
      const uint64_t h_neu = ganz * h + h_alt;
      h_alt = h;
      k_alt = k;
      h = h_neu;
      k = static_cast<uint32_t>(k_neu);
    }
    erster = false;
    if (rest <= static_cast<uint64_t>(k) * d + 1 &&
        std::fabs(periode * static_cast<double>(k) - static_cast<double>(h)) * grenze < 1.0) {
      return static_cast<double>(k);
    }
  }
  return 0.0;
}

}  // namespace

namespace {
// The weighted sums of a block of n edges after the gate's first `davor`.
IM_RAM void gewichten(HrTor &tor, uint32_t davor, uint32_t n, uint64_t summe, uint32_t u) {
  // w = u (1 - u) (2u - 1), in units of 2^-14: |w| <= 1/10.4 of 2^14
  const uint32_t v = (u * (65536u - u)) >> 16;  // u (1 - u), up to 2^14
  const int32_t w = static_cast<int32_t>(v) * (static_cast<int32_t>(2 * u) - 65536) / 262144;
  if (w == 0) {
    return;
  }
  const auto a = static_cast<uint32_t>(w < 0 ? -w : w);  // below 2^12
  // sum of the block's indices davor + 1 .. davor + n
  const uint64_t index =
      n < 0x10000 ? mal16(davor, n) + ((n * (n + 1)) >> 1) : mal32(davor, n) + (mal32(n, n + 1) >> 1);
  // each product added at once with the sign of w (a two's complement
  // negation, no library multiplication): few registers live, a small stack
  const uint64_t minus = w < 0 ? ~0ULL : 0ULL;
  const auto mit_vorzeichen = [minus](uint64_t p) { return static_cast<int64_t>((p ^ minus) - minus); };
  tor.gew_zeit[0] += mit_vorzeichen(mal16(static_cast<uint32_t>(summe), a));
  tor.gew_zeit[1] += mit_vorzeichen(mal16(static_cast<uint32_t>(summe >> 32), a));
  tor.gew_index[0] += mit_vorzeichen(mal16(static_cast<uint32_t>(index), a));
  tor.gew_index[1] += mit_vorzeichen(mal16(static_cast<uint32_t>(index >> 32), a));
  tor.gew_kanten += mit_vorzeichen(mal16(n, a));
}

// The gathered block into the weighted sums.
IM_RAM void gewicht_abschliessen(HrTor &tor) {
  if (hr.gew_n != 0) {
    gewichten(tor, hr.gew_davor, hr.gew_n, hr.gew_summe, platz(hr.gew_anfang, hr.ticks));
  }
  hr.gew_n = 0;
  hr.gew_summe = 0;
  hr.gew_davor = tor.kanten;
  hr.gew_anfang = hr.ticks;
  hr.gew_lesungen = 0;
}
}  // namespace

void hr_block(HrTor &tor, int g, uint32_t n, uint64_t summe, uint32_t u) {
  gewichten(tor, tor.kanten, n, summe, u);
  tor.n[g] += n;
  tor.summe[g] += summe;
  tor.kanten += n;
}

IM_RAM uint64_t hr_blocksumme(uint32_t n, uint32_t vorher, uint32_t stempel, uint32_t summe_diff) {
  const uint32_t dauer = vorher - stempel;  // the stamps count down
  // n edges evenly spread over (vorher, stempel]: the last at `dauer`
  const uint64_t gleichmaessig = (n < 0xFFFF ? mal16(dauer, n + 1) : mal32(dauer, n) + dauer) / 2;
  const uint32_t modulo = n * vorher - summe_diff;  // sum of (vorher - stamp), modulo 2^32
  const auto abweichung = static_cast<int32_t>(modulo - static_cast<uint32_t>(gleichmaessig));
  return gleichmaessig + static_cast<uint64_t>(static_cast<int64_t>(abweichung));
}

// Weighted least squares through the points (mean index, mean time) of the
// groups, weight = edges, and the first edge (index 0, time 0) with weight 1.
// The times are taken against the line through the first and the last edge
// (the two-stamp period), so that what is left is a few ticks per edge.
//
// Uncertainty, the larger of two readings of the residuals: as white
// scatter (variance per edge from their sum of squares), and as a slow
// pattern, which is what quantisation makes of an input near a rational
// multiple of the capture clock: there the time stamps err alike for long
// runs of edges, and the fit cannot average the pattern out. Quantisation
// that jitter makes random is in the residuals' scatter; without jitter its
// pattern leaves a floor of 10 / N^2 ticks per period; a period that a
// ratio p/q matches to within what the gate can resolve (locked: the stamps
// repeat q phases) adds the drift that would leave no trace in them.
HrAnpassung hr_anpassung(const HrTor &tor) {
  const uint32_t kanten = tor.kanten;
  const uint32_t dauer = tor.start_stempel - tor.end_stempel;
  const auto n_alle = static_cast<double>(kanten);
  const double p2 = static_cast<double>(dauer) / n_alle;
  HrAnpassung a = {p2, HR_ZWEI_STEMPEL_TICKS / n_alle, 2};

  double y[HR_GRUPPEN] = {};  // sum of the group's times less the two-stamp line
  // sums that only set the line of the residuals and their size are taken
  // in single precision (a third of the cost of doubles on this core)
  float sxy2 = 0.0F;     // sum of (2 mean index - N) * y
  double summe_y = 0.0;  // sum of y
  double innen = 0.0;    // sum of n^3: spread of the indices inside the groups
  int punkte = 1;
  uint32_t davor = 0;
  for (int g = 0; g < HR_GRUPPEN; g++) {
    const uint32_t n = tor.n[g];
    if (n == 0) {
      continue;
    }
    const uint64_t zwei_x = 2 * static_cast<uint64_t>(davor) + n + 1;  // 2 x mean index
    y[g] = als_double(tor.summe[g]) - p2 * als_double((static_cast<uint64_t>(n) * zwei_x) / 2);
    sxy2 += static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(zwei_x) - kanten)) *
            static_cast<float>(y[g]);
    summe_y += y[g];
    // n (n^2 - 1) as n^3, to within what it changes
    innen += n < 0x10000 ? als_double(mal16(n * n, n)) : static_cast<double>(n) * n * n;
    punkte++;
    davor += n;
  }
  if (punkte < 4) {
    return a;  // first and last edge and at most one more point: two stamps
  }
  const double sxx4 = (n_alle * (n_alle + 1.0) * (n_alle + 2.0) - innen) * (1.0 / 3.0);
  const double beta = 2.0 * static_cast<double>(sxy2) / sxx4;
  const double halb_beta = 0.5 * beta;
  const double mittel = summe_y / (n_alle + 1.0);

  // residuals r, each as n r (no division for the line); n r^2 and the
  // lag-one products then need 1/n only as a weight: the mean group's for
  // groups within an eighth of it, which the gate ticks' equal shares give
  // the first edge (weight 1) stays out of the scatter: its residual is
  // one stamp's quantisation against the groups' mean, up to a tick that
  // no averaging reduces, and the weighted slope gives it no weight
  auto ssr = 0.0F;
  float nr_vorher = 0.0F;  // the first edge stays out of the correlation
  float folge = 0.0F;
  const uint32_t n_mittel = kanten / static_cast<uint32_t>(punkte - 1);
  const auto kehr_mittel = static_cast<float>(static_cast<double>(punkte - 1) / n_alle);
  const auto mittel_f = static_cast<float>(mittel);
  const auto halb_beta_f = static_cast<float>(halb_beta);
  davor = 0;
  for (int g = 0; g < HR_GRUPPEN; g++) {
    const uint32_t n = tor.n[g];
    if (n == 0) {
      continue;
    }
    const auto nf = static_cast<float>(n);
    const auto c = static_cast<float>(static_cast<int32_t>(2 * davor + n + 1 - kanten));
    const float nr = static_cast<float>(y[g]) - nf * (mittel_f + halb_beta_f * c);
    const bool nah = 8 * static_cast<uint64_t>(n) >= 7 * static_cast<uint64_t>(n_mittel) &&
                     8 * static_cast<uint64_t>(n) <= 9 * static_cast<uint64_t>(n_mittel);
    const float t = nr * (nah ? kehr_mittel : 1.0F / nf);
    ssr += t * nr;
    folge += t * nr_vorher;
    nr_vorher = nr;
    davor += n;
  }
  const auto ssr_d = static_cast<double>(ssr);
  // white: the scatter about the line, widened for few points (Student)
  const double frei = punkte - 3;  // the groups less the line's two
  const double student = 1.0 + 2.5 / frei;
  const double var_weiss = 4.0 * ssr_d / frei / sxx4 * student * student;
  // slow: a pattern of k periods over the gate whose rms the residuals show
  // moves the slope by up to 1.5 x its peak-to-peak / (k N); lag-one
  // correlation rho of the residuals gives k = points (1 - rho) / 6
  const double rho = ssr > 0.0F ? static_cast<double>(folge) / ssr_d : 0.0;
  double perioden = static_cast<double>(punkte) * (1.0 - rho) * (1.0 / 6.0);
  if (perioden < 1.0) {
    perioden = 1.0;
  }
  // the weighted slope passes a sine of k periods over the gate by at most
  // 1.2 / k of that bound from k = 1.2 on (the peaks of its response, at
  // k = 1.1, 2.3, 3.4, 4.4, ...: 0.97, 0.44, 0.30, 0.23, about 1 / k)
  const double ueber = perioden > 1.2 ? perioden * (1.0 / 1.2) : 1.0;
  const double var_langsam =
      27.0 * ssr_d / (n_alle + 1.0) / (n_alle * n_alle * perioden * perioden * ueber * ueber);
  // The quantisation: where the stamps' errors are random (jitter dithers
  // them) the residuals carry it as scatter; where they are not, their
  // pattern through the smooth weighting leaves up to about 20 / N^2 ticks
  // per period (a sweep of inputs without jitter), which the groups'
  // residuals do not resolve: that much stays as the floor.
  const double boden = 10.0 / (n_alle * n_alle);
  double var =
      (var_weiss * GEWICHT_VARIANZ > var_langsam ? var_weiss * GEWICHT_VARIANZ : var_langsam) + boden * boden;

  // Weighted slope: sum a_i t_i / sum a_i i with a_i = w(u_i) - c, w of the
  // block's place, c such that sum a_i = 0 over every edge (the first, with
  // w = 0, included): exact for times on a line, and, as w and its slope
  // vanish at both ends of the gate, a pattern of k periods over the gate
  // moves it by about 1/k^3 of its size, where the least-squares line (a_i
  // linear in i, jumping at the ends) moves by 1/k. The times are taken
  // against the two-stamp line, as above.
  const double gew_index =
      static_cast<double>(tor.gew_index[0]) + 4294967296.0 * static_cast<double>(tor.gew_index[1]);
  const double gew_zeit =
      static_cast<double>(tor.gew_zeit[0]) + 4294967296.0 * static_cast<double>(tor.gew_zeit[1]);
  const double c = static_cast<double>(tor.gew_kanten) / (n_alle + 1.0);
  const double nenner = gew_index - c * (0.5 * n_alle * (n_alle + 1.0));
  a.periode = p2 + beta;
  if (nenner > 0.0) {
    a.periode = p2 + (gew_zeit - p2 * gew_index - c * summe_y) / nenner;
  }
  // locked to a ratio p/q: the period may lie anywhere within 1/(q N) of it.
  // Counted up to q = N / 10 (beyond, below the floor) and while its
  // variance would add a hundredth or more to the rest: q^2 <= 100 / (3 N^2 var)
  const double q_quadrat = 100.0 / (3.0 * n_alle * n_alle * var);
  const uint32_t zehntel = kanten / 10;
  const uint32_t k_grenze = q_quadrat >= static_cast<double>(zehntel) * zehntel
                                ? zehntel
                                : static_cast<uint32_t>(std::sqrt(q_quadrat));
  const double q = rast_nenner(a.periode, dauer, kanten, k_grenze);
  if (q > 0.0) {
    var += 1.0 / (3.0 * q * q * n_alle * n_alle);
  }
  a.unsicherheit = std::sqrt(var);
  a.punkte = punkte;
  return a;
}

uint8_t hr_stellen(double relativ) {
  // ZEHNTEL[i] = 10^-(i + 2): the bound for i + 2 digits
  static constexpr double ZEHNTEL[14] = {1e-2, 1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,
                                         1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
  uint8_t stellen = 1;
  while (stellen < 15 && relativ <= ZEHNTEL[stellen - 1]) {
    stellen++;
  }
  return stellen;
}

double hr_gelesen_relativ(double relativ, double x, uint8_t stellen) {
  // x scaled into [1, 10): the last digit's unit is 10^(1 - stellen) of it
  while (x >= 10.0) {
    x *= 0.1;
  }
  while (x < 1.0) {
    x *= 10.0;
  }
  double einheit = 1.0 / x;
  for (uint8_t i = 1; i < stellen; i++) {
    einheit *= 0.1;
  }
  return std::sqrt(relativ * relativ + einheit * einheit * (1.0 / 12.0));
}

void hr_start() {
  reg_schreiben(DMA::SNIFF_DATA, 0);
  reg_schreiben(DMA::SNIFF_CTRL, SNIFF_SUMME);
  reg_setzen(DMA::CH0_AL1_CTRL, DMA::CTRL_SNIFF_EN);  // the non-triggering alias
  schritt_setzen();
  hr_zustand = HR_FREI;
  hr.laeuft = 0;
  eingerichtet = 1;
}

// 0 -> 1: the next gate tick takes the first edge of the first gate, which
// closes a gate later. 1 -> 0: the sniffer off, and the capture as it
// stands is the two-stamp gate's first edge. Either way the gate under way
// is dropped, and the over-range flags raised since the last evaluation
// stay for the next one (edges lost before the switch may border on it).
void hr_methode_anwenden() {
  if ((F1_methode != 0) == (eingerichtet != 0)) {
    return;
  }
  const uint32_t maske = irq_sperren();  // no gate tick between the steps
  if (F1_methode != 0) {
    hr_start();
  } else {
    reg_loeschen(DMA::CH0_AL1_CTRL, DMA::CTRL_SNIFF_EN);
    reg_schreiben(DMA::SNIFF_CTRL, 0);
    hr_zustand = HR_FREI;
    eingerichtet = 0;
    F1_start_lesen();
  }
  F1_mess_dauer = 0;
  irq_wiederherstellen(maske);
}

// Every third gate tick reads the capture: a block of three ticks (112650
// capture ticks at 150 MHz) still fixes its sum for any spread of its edges
// (at most 112650^2 / 8 < 2^31 off even spread; at 300 MHz any edges within
// 2^31 / n ticks of it), at a third of the work.
IM_RAM void hr_torimpuls() {
  Stand s;  // NOLINT(cppcoreguidelines-pro-type-member-init): hr_lesen fills it
  if (hr.laeuft == 0) {
    hr_lesen(&s);
    hr.vorher = s;
    tor_beginnen(s);
    hr.laeuft = 1;
    return;
  }
  const uint8_t gruppe = hr.gruppe;  // the group of the block ending at this tick
  if (hr.ticks < hr.ende) {
    hr.ticks++;
  }
  if (hr.gruppe < HR_GRUPPEN - 1) {
    hr.teil += HR_GRUPPEN;
    while (hr.teil >= hr.ende && hr.gruppe < HR_GRUPPEN - 1) {
      hr.teil -= hr.ende;
      hr.gruppe++;
    }
  }
  // every third tick reads, and every tick from the gate's end on and while
  // there is no baseline
  hr.zwischen++;
  if (hr.zwischen < HR_LESE_ABSTAND && hr.ticks < hr.ende && F1_messwert_vorhanden != 0) {
    return;
  }
  hr.zwischen = 0;
  // a gate closes at the first such tick that has an edge; while the main
  // loop still holds the last gate this one goes on
  const bool faellig = (hr.ticks >= hr.ende || F1_messwert_vorhanden == 0) && hr_zustand == HR_FREI;
  hr_lesen(&s);
  HrTor &tor = hr_tore[hr.aktiv];
  const uint32_t n = hr.vorher.zahl - s.zahl;
  if (n != 0) {
    const uint32_t t_vorher = hr.anfang.stempel - hr.vorher.stempel;
    const uint64_t vorlauf = n < 0x10000 ? mal16(t_vorher, n) : mal32(t_vorher, n);
    const uint64_t summe =
        vorlauf + hr_blocksumme(n, hr.vorher.stempel, s.stempel, s.summe - hr.vorher.summe);
    tor.n[gruppe] += n;
    tor.summe[gruppe] += summe;
    tor.kanten += n;
    hr.gew_n += n;
    hr.gew_summe += summe;
  }
  hr.vorher = s;
  // the weighted sums take a block of three readings (nine ticks): as
  // smooth a weighting as every reading's, at a third of the work
  hr.gew_lesungen++;
  const bool schliesst = faellig && tor.kanten != 0;
  if (hr.gew_lesungen >= 3 || schliesst) {
    gewicht_abschliessen(tor);
  }
  if (schliesst) {
    tor.start_stempel = hr.anfang.stempel;
    tor.start_zahl = hr.anfang.zahl;
    tor.start_takt = hr.anfang_takt;
    tor.end_stempel = s.stempel;
    tor.end_zahl = s.zahl;
    tor.end_takt = stempel_takt_von(s.stempel);
    hr.aktiv = static_cast<uint8_t>(hr.aktiv ^ 1u);
    hr_zustand = HR_BEREIT;
    tor_beginnen(s);
  }
}

bool hr_tor_bereit() {
  return hr_zustand == HR_BEREIT;
}

void hr_tor_paar(uint32_t *start_zeit, uint32_t *start_ereignis, uint32_t *start_takt, uint32_t *end_zeit,
                 uint32_t *end_ereignis, uint32_t *end_takt) {
  const HrTor &tor = hr_tore[hr.aktiv ^ 1u];
  *start_zeit = tor.start_stempel;
  *start_ereignis = tor.start_zahl;
  *start_takt = tor.start_takt;
  *end_zeit = tor.end_stempel;
  *end_ereignis = tor.end_zahl;
  *end_takt = tor.end_takt;
  schritt_setzen();
  hr_zustand = F1_messwert_vorhanden == 0 ? HR_FREI : HR_IN_ARBEIT;
}

void hr_torzeit_anwenden() {
  if (eingerichtet != 0) {
    schritt_setzen();
  }
}

void hr_tor_freigeben() {
  hr_zustand = HR_FREI;
}

double hr_ergebnis(double k, uint8_t *stellen) {
  const HrAnpassung a = hr_anpassung(hr_tore[hr.aktiv ^ 1u]);
  hr_zustand = HR_FREI;
  const double f = k / a.periode;
  const double relativ = a.unsicherheit / a.periode;
  const double faktor = F1_vorteiler_aktiv != 0 ? static_cast<double>(F1_faktor) : 1.0;
  F1_unsicherheit = faktor * f * relativ;
  *stellen = hr_stellen(relativ);
  return f;
}
