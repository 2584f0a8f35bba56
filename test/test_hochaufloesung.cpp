// Least-squares evaluation: the block sums from the sniffer, the fit through
// the group means against a fit through every edge, its uncertainty near
// magic frequencies, and the whole path from the gate tick to the serial
// line on the simulated bus with DMA channel 0 and its sniffer as a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "lcd.h"
#include "reg_zugriff.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

constexpr double TICK = 37550.0;  // gate tick in capture ticks at 150 MHz (150200 cycles)

// Quantised edge times in capture ticks (increasing): what the state
// machine's down-counter gives, negated. `jitter` in ticks rms.
std::vector<uint64_t> kanten_zeiten(double periode, double phase, uint64_t n, double jitter, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, jitter > 0 ? jitter : 1.0);
  std::vector<uint64_t> t(n);
  for (uint64_t i = 0; i < n; ++i) {
    const double x = phase + static_cast<double>(i) * periode + (jitter > 0 ? nd(rng) : 0.0);
    t[i] = static_cast<uint64_t>(std::floor(x));
  }
  return t;
}

// A gate as the gate tick sums it: edge `erste` is the gate's first edge,
// the groups follow the gate ticks (`ticks` of them).
HrTor tor_aus(const std::vector<uint64_t> &t, size_t erste, uint32_t ticks, size_t *letzte) {
  HrTor tor{};
  const double anfang = std::ceil(static_cast<double>(t[erste]) / TICK) * TICK;
  size_t i = erste;
  for (uint32_t j = 0; j < ticks; ++j) {
    const double ende = anfang + (j + 1) * TICK;
    const auto g = static_cast<int>((static_cast<uint64_t>(j) * HR_GRUPPEN) / ticks);
    uint32_t n = 0;
    uint64_t summe = 0;
    while (i + 1 < t.size() && static_cast<double>(t[i + 1]) < ende) {
      ++i;
      n++;
      summe += t[i] - t[erste];
    }
    if (n != 0)
      hr_block(tor, g, n, summe, static_cast<uint32_t>((2 * j + 1) * 32768ull / ticks));
  }
  tor.start_stempel = static_cast<uint32_t>(0u - t[erste]);
  tor.end_stempel = static_cast<uint32_t>(0u - t[i]);
  *letzte = i;
  return tor;
}

// Least squares through every edge of t[a..b], period in ticks.
double periode_jede_kante(const std::vector<uint64_t> &t, size_t a, size_t b) {
  const double n = static_cast<double>(b - a + 1);
  const double xm = (n - 1) / 2;
  double ym = 0;
  for (size_t i = a; i <= b; ++i)
    ym += static_cast<double>(t[i] - t[a]);
  ym /= n;
  double sxy = 0, sxx = 0;
  for (size_t i = a; i <= b; ++i) {
    const double x = static_cast<double>(i - a) - xm;
    sxy += x * (static_cast<double>(t[i] - t[a]) - ym);
    sxx += x * x;
  }
  return sxy / sxx;
}

// The weighted slope through every edge, each with the weight of the gate
// tick it falls in (as tor_aus places the blocks): sum a_i t_i / sum a_i i,
// a_i = w_i - mean w, over edges erste..letzte.
double gewichtet_jede_kante(const std::vector<uint64_t> &t, size_t erste, size_t letzte, uint32_t ticks) {
  const double anfang = std::ceil(static_cast<double>(t[erste]) / TICK) * TICK;
  std::vector<double> w(letzte - erste + 1, 0.0);
  double mittel = 0;
  for (size_t i = erste + 1; i <= letzte; ++i) {
    const double d =
        (static_cast<double>(t[i]) - anfang) / TICK;  // tick 0 takes the edges before `anfang` too
    const auto j = d < 1.0 ? 0u : static_cast<uint64_t>(d);
    const auto u = static_cast<int64_t>((2 * j + 1) * 32768ull / ticks);
    const int64_t v = (u * (65536 - u)) >> 16;
    w[i - erste] = static_cast<double>(v * (2 * u - 65536) / 262144);
    mittel += w[i - erste] / static_cast<double>(w.size());
  }
  double zaehler = 0, nenner = 0;
  for (size_t i = erste; i <= letzte; ++i) {
    zaehler += (w[i - erste] - mittel) * static_cast<double>(t[i] - t[erste]);
    nenner += (w[i - erste] - mittel) * static_cast<double>(i - erste);
  }
  return zaehler / nenner;
}

// ---- block sums -------------------------------------------------------------

TEST(Blocksumme, ExaktAusDerSummeModulo2hoch32) {
  std::mt19937 rng(7);
  struct Fall {
    uint32_t vorher;  // stamp before the block
    uint32_t n;       // edges
    uint32_t dauer;   // ticks to the last one
    bool klumpen;     // all edges but the last at the very start: the largest deviation
  };
  const Fall faelle[] = {
      {0x80000000, 0, 0, false},   {0x80000000, 1, 37500, false}, {12, 30, 37550, false},  // X wraps
      {0x10, 18750, 37550, false}, {0x7, 37500, 75100, false},    {0xFFFFFFFF, 2, 3, true},
      {0x1234, 1000, 37550, true}, {5, 37549, 75100, true},       {0x40000000, 9000, 131000, true},
  };
  for (const Fall &f : faelle) {
    for (int wiederholung = 0; wiederholung < 20; ++wiederholung) {
      std::vector<uint32_t> d(f.n);
      for (uint32_t j = 0; j < f.n; ++j) {
        if (j + 1 == f.n)
          d[j] = f.dauer;
        else if (f.klumpen)
          d[j] = j + 1;
        else
          d[j] = 1 + static_cast<uint32_t>((static_cast<uint64_t>(f.dauer - 1) * (j + 1)) / f.n) +
                 static_cast<uint32_t>(rng() % 2);
      }
      uint64_t wahr = 0;
      uint32_t summe = 0;
      uint32_t stempel = f.vorher;
      for (uint32_t dj : d) {
        wahr += dj;
        stempel = f.vorher - dj;
        summe += stempel;
      }
      EXPECT_EQ(hr_blocksumme(f.n, f.vorher, stempel, summe), wahr)
          << f.vorher << " " << f.n << " " << f.dauer;
    }
  }
}

// ---- the fit ------------------------------------------------------------------

// The sums of the blocks give the weighted slope through every edge exactly
// (to the doubles' rounding), across 1 kHz .. 18 MHz; it is the input's
// period within the uncertainty, and no farther from the least-squares line
// through every edge than the resolution of such a fit.
TEST(Anpassung, BlocksummenGebenDieGewichteteSteigungDurchJedeKante) {
  struct Fall {
    double periode;  // ticks
    double jitter;   // ticks rms
    uint32_t ticks;
  };
  // 1 kHz .. 18 MHz, off the magic ratios, with and without jitter
  const Fall faelle[] = {{37499.37, 0, 40},     {375.0123, 0, 40},  {30.3751234, 0, 40},
                         {3.0375123, 0.04, 40}, {2.08301, 0.2, 40}, {12.1470001, 0, 100}};
  unsigned seed = 1;
  for (const Fall &f : faelle) {
    const auto n = static_cast<uint64_t>(f.ticks * TICK / f.periode * 2.2) + 10;
    const auto t = kanten_zeiten(f.periode, 0.37 * f.periode, n, f.jitter, seed++);
    size_t erste = 0;
    for (int tor_nr = 0; tor_nr < 2; ++tor_nr) {
      size_t letzte = 0;
      const HrTor tor = tor_aus(t, erste, f.ticks, &letzte);
      const HrAnpassung a = hr_anpassung(tor);
      const double alle = periode_jede_kante(t, erste, letzte);
      const double gewichtet = gewichtet_jede_kante(t, erste, letzte, f.ticks);
      const double kanten = tor.kanten;
      // resolution of the fit through every edge: quantisation of every stamp
      const double aufloesung = 1.0 / std::sqrt(kanten * kanten * kanten);
      EXPECT_NEAR(a.periode, gewichtet, 1e-12 * gewichtet) << f.periode;
      EXPECT_NEAR(a.periode, alle, 3 * aufloesung + f.jitter * 2 * aufloesung + 1e-13 * alle) << f.periode;
      EXPECT_NEAR(a.periode, f.periode, 3 * a.unsicherheit) << f.periode;
      EXPECT_EQ(a.punkte, HR_GRUPPEN + 1);
      erste = letzte;
    }
  }
}

// 10 MHz + 0.1 ppm at 150 MHz: 3.75 ticks less 0.1 ppm, so the stamps'
// quantisation error is a sawtooth of about five periods over a 333-tick
// gate. The least-squares line through every edge is pulled by it by up to
// some 1e-9; the weighted slope stays within a tenth of that.
TEST(Anpassung, GewichteteSteigungUnterdruecktDasSaegezahnmuster) {
  const double periode = 3.75 * (1 - 1e-7);
  const auto n = static_cast<uint64_t>(333 * TICK / periode) + 1000;
  double schlechteste_linie = 0;
  for (const double phase : {0.11, 0.37, 0.73, 0.91}) {
    const auto t = kanten_zeiten(periode, 100 + phase * periode, n, 0, 1);
    size_t letzte = 0;
    const HrAnpassung a = hr_anpassung(tor_aus(t, 0, 333, &letzte));
    const double linie = periode_jede_kante(t, 0, letzte);
    EXPECT_LT(std::fabs(a.periode / periode - 1), 2e-10) << phase;
    EXPECT_LT(std::fabs(a.periode / periode - 1), 2 * a.unsicherheit / a.periode) << phase;
    schlechteste_linie = std::max(schlechteste_linie, std::fabs(linie / periode - 1));
  }
  EXPECT_GT(schlechteste_linie, 5e-10) << "the pattern this guards against";
}

TEST(Anpassung, WenigeKantenGebenDenWertDerZweiStempel) {
  for (uint32_t n : {1u, 2u, 3u, 5u}) {
    HrTor geordnet{};  // one edge per group
    geordnet.start_stempel = 0x00001000;
    uint64_t t = 0;
    for (uint32_t i = 1; i <= n; ++i) {
      t += 75000000 + (i % 2);
      hr_block(geordnet, static_cast<int>(i), 1, t, i * 65536 / (n + 1));
    }
    geordnet.end_stempel = static_cast<uint32_t>(0x00001000u - t);
    const HrAnpassung a = hr_anpassung(geordnet);
    const double zwei = static_cast<double>(t) / n;
    if (n <= 2) {
      EXPECT_EQ(a.periode, zwei);  // the line through all points is the line through both ends
      EXPECT_DOUBLE_EQ(a.unsicherheit, 1.0 / std::sqrt(3.0) / n);  // up to a tick either way
    } else {
      EXPECT_NEAR(a.periode, zwei, 2.0 / n);
      EXPECT_GT(a.unsicherheit, 0.25 / n);  // never better than a few stamps can be
    }
  }
}

// Two stamps of an input locked to the tick (a period p/q ticks): the
// stamps' errors repeat from gate to gate, and the span's lies anywhere in
// (-1, 1) tick as the phase falls. Its stated uncertainty covers the worst
// phase at twice itself and is no wider than the worst error.
TEST(Anpassung, ZweiStempelUnsicherheitDecktEinGerastetesSignal) {
  struct Fall {
    double periode;  // ticks: p / q
    uint64_t n;      // periods in the gate
  };
  // the span n p/q a whole number plus 1/q: the worst phase errs by 1 - 1/q
  const Fall faelle[] = {
      {3.75, 3333333}, {1201.0 / 32.0, 1000017}, {150.0 / 31.0, 3100006}, {75.0 / 7.0, 1000000}};
  for (const Fall &f : faelle) {
    double schlimmste = 0;
    for (int k = 0; k < 1000; ++k) {
      const double phase = (k + 0.5) / 1000.0;
      const double spanne = std::floor(phase + static_cast<double>(f.n) * f.periode) - std::floor(phase);
      schlimmste = std::max(schlimmste, std::fabs(spanne - static_cast<double>(f.n) * f.periode));
    }
    const double u = HR_ZWEI_STEMPEL_TICKS;  // of the span, ticks
    EXPECT_LE(schlimmste, 2 * u) << f.periode;
    EXPECT_GE(schlimmste, u) << f.periode << ": stated wider than any error";
  }
}

// Locked to a ratio p/q with q far above sqrt(N): the stamps repeat q
// phases, and two inputs 0.9/(q N) apart whose phases clear the tick's
// boundaries give the very same stamps, so one value for both. A group of
// two gate ticks holds ten whole cycles of the pattern, so the residuals
// show nothing: only the lock can account for the drift. The stated
// uncertainty covers both at twice itself and is not far wider than that.
TEST(Anpassung, UnsicherheitDecktDieRastAuchBeiGrossemNenner) {
  const double q = 749.0;
  const double p0 = 7510.0 / q;  // ticks; two gate ticks are 10 x 7510
  const auto n = static_cast<uint64_t>(34 * TICK / p0);
  const double versatz = 0.9 / (q * static_cast<double>(n));
  const auto t0 = kanten_zeiten(p0, TICK - 5.0 + 0.05 / q, n, 0.0, 1);
  const auto t1 = kanten_zeiten(p0 + versatz, TICK - 5.0 + 0.05 / q, n, 0.0, 1);
  ASSERT_EQ(t0, t1) << "the fixture: both inputs give the same stamps";
  size_t letzte = 0;
  const HrAnpassung a = hr_anpassung(tor_aus(t0, 0, 32, &letzte));
  const double kanten = static_cast<double>(letzte);
  ASSERT_GT(q * q, kanten);
  EXPECT_LE(std::fabs(a.periode - p0), 2 * a.unsicherheit);
  EXPECT_LE(std::fabs(a.periode - p0 - versatz), 2 * a.unsicherheit);
  EXPECT_LT(a.unsicherheit, 2.0 / (q * kanten)) << "far wider than the lock's drift";
}

// Near a rational multiple of the tick the quantisation error is a slow
// pattern; the reported uncertainty must cover the error there (at most a
// few of many gates outside twice of it) and be far above the one a well
// spread input of the same rate gets.
TEST(Anpassung, UnsicherheitSiehtMagischeFrequenzen) {
  int draussen = 0;
  int gesamt = 0;
  double u_magisch = 0;
  unsigned seed = 11;
  for (double versatz : {1e-9, 4e-9, 2e-8, 6e-8, 1.5e-7, -3e-8, -1e-7}) {
    for (double nenner : {1.0, 2.0, 4.0}) {
      const double periode = (15.0 / nenner) * (1.0 + versatz);  // 2.5, 5, 10 MHz
      const auto n = static_cast<uint64_t>(5 * 40 * TICK / periode) + 10;
      const auto t = kanten_zeiten(periode, 0.123, n, 0.0, seed++);
      size_t erste = 0;
      for (int tor_nr = 0; tor_nr < 4; ++tor_nr) {
        size_t letzte = 0;
        const HrAnpassung a = hr_anpassung(tor_aus(t, erste, 40, &letzte));
        draussen += std::fabs(a.periode - periode) > 2 * a.unsicherheit ? 1 : 0;
        ++gesamt;
        u_magisch += a.unsicherheit / periode / (7 * 3 * 4);
        erste = letzte;
      }
    }
  }
  EXPECT_LE(draussen, gesamt / 20) << draussen << " of " << gesamt;
  const double periode = 12.1470123;  // 12.345678 MHz
  const auto t = kanten_zeiten(periode, 0.5, static_cast<uint64_t>(41 * TICK / periode), 0.0, 3);
  size_t letzte = 0;
  const HrAnpassung a = hr_anpassung(tor_aus(t, 0, 40, &letzte));
  EXPECT_GT(u_magisch, 10 * a.unsicherheit / periode);
}

// The stated uncertainty against the scatter of the results themselves:
// inputs whose jitter outweighs the quantisation, many independent gates;
// the rms of (period - true) / uncertainty lies near one (about 0.75: the
// Student widening for the fit's few points). A stated value half the true
// one (about 1.5) fails, and so does one twice too large (about 0.37).
TEST(Anpassung, UnsicherheitPasstZurStreuung) {
  struct Fall {
    double periode;  // ticks
    double jitter;   // ticks rms
    uint32_t ticks;
    int tore;
  };
  // the last two: jitter below the quantisation's own (0.29 tick rms), which
  // it makes random: the residuals show both, no floor is added on top
  const Fall faelle[] = {{375.0123, 2.0, 40, 300},
                         {30.3751234, 1.0, 40, 60},
                         {3750.77, 20.0, 100, 300},
                         {375.0123, 0.15, 40, 300},
                         {3.0375123, 0.1, 40, 40}};
  unsigned seed = 100;
  for (const Fall &f : faelle) {
    double quadrate = 0;
    for (int tor_nr = 0; tor_nr < f.tore; ++tor_nr) {
      const auto n = static_cast<uint64_t>((f.ticks + 2) * TICK / f.periode) + 10;
      const auto t = kanten_zeiten(f.periode, 0.37 * f.periode, n, f.jitter, seed++);
      size_t letzte = 0;
      const HrAnpassung a = hr_anpassung(tor_aus(t, 0, f.ticks, &letzte));
      const double z = (a.periode - f.periode) / a.unsicherheit;
      quadrate += z * z;
    }
    const double rms = std::sqrt(quadrate / f.tore);
    EXPECT_GT(rms, 0.55) << f.periode << ": uncertainty stated too large";
    EXPECT_LT(rms, 1.2) << f.periode << ": uncertainty stated too small";
  }
}

TEST(Anpassung, StellenFolgenDerUnsicherheit) {
  const std::pair<double, int> faelle[] = {{0.5, 1},      {0.01, 2},   {0.0099, 2}, {1.1e-8, 7}, {1e-8, 8},
                                           {2.7e-11, 10}, {9e-12, 11}, {1e-16, 15}, {0.0, 15}};
  for (auto [relativ, stellen] : faelle)
    EXPECT_EQ(hr_stellen(relativ), stellen) << relativ;
}

// ---- from the gate tick to the serial line ---------------------------------------

// DMA channel 0 as in test_messung, with the sniffer: a moved stamp is added
// to SNIFF_DATA only with SNIFF_CTRL enabled on channel 0 with CALC = sum
// and SNIFF_EN in the channel's CTRL (CTRL_TRIG and AL1_CTRL are one register).
struct Kanal {
  uint32_t rest = 0;
  bool busy = false;
  bool intr = false;
  std::deque<uint32_t> fifo;

  void einbauen() {
    simbus::on_read(DMA::CH0_AL1_TRANS_COUNT_TRIG, [this](uint32_t) { return rest; });
    simbus::on_read(DMA::INTR, [this](uint32_t) { return intr ? DMA::CH0 : 0u; });
    simbus::on_write(DMA::INTS0, [this](uint32_t, uint32_t v) {
      if ((v & DMA::CH0) != 0)
        intr = false;
    });
    simbus::on_write(DMA::CH0_CTRL_TRIG, [this](uint32_t, uint32_t ctrl) {
      simbus::reg(DMA::CH0_AL1_CTRL) = ctrl;
      if ((ctrl & DMA::CTRL_EN) != 0 && !busy) {
        busy = true;
        rest = 0xFFFFFFFF;
      }
      bewegen();
    });
    simbus::on_write(DMA::CH0_AL1_CTRL,
                     [](uint32_t, uint32_t ctrl) { simbus::reg(DMA::CH0_CTRL_TRIG) = ctrl; });
  }
  static bool schnueffelt() {
    const uint32_t s = simbus::reg(DMA::SNIFF_CTRL);
    return (s & 1u) != 0 && ((s >> 1) & 0xFu) == 0 && ((s >> 5) & 0xFu) == 0xF &&
           (simbus::reg(DMA::CH0_CTRL_TRIG) & DMA::CTRL_SNIFF_EN) != 0;
  }
  void bewegen() {
    while (busy && (simbus::reg(DMA::CH0_CTRL_TRIG) & DMA::CTRL_EN) != 0 && !fifo.empty()) {
      F1_time_stamp = fifo.front();
      if (schnueffelt())
        simbus::reg(DMA::SNIFF_DATA) += fifo.front();
      fifo.pop_front();
      if (--rest == 0) {
        busy = false;
        intr = true;
      }
    }
  }
};

struct Lauf {
  uint32_t x0;    // counter at the start: near 0 the stamps wrap inside a gate
  uint32_t rest;  // transfers left at the start: small values reload inside a gate
};

class Kette : public ::testing::Test {
 protected:
  Kanal kanal;
  uint32_t x0 = 0x80000000;  // the state machine's counter at time 0
  std::vector<uint64_t> zeiten;
  size_t naechste = 0;
  double jetzt = 0;  // ticks

  void SetUp() override {
    simbus::reset();
    SystemCoreClock = 150000000;
    f_ref_korrektur = 0.0;
    F1_time_stamp = 0;
    F1_nachladungen = 0;
    F1_mess_dauer = 0;
    F1_timeout_counter = 0;
    F1_messzeit = 40;
    led_count = 0;
    ausgabe_sperre = 1;
    lcd_vorhanden = 0;
    F1_methode = 1;
    kanal.einbauen();
  }
  void TearDown() override {
    F1_methode = 0;
    F1_messzeit = 333;
    lcd_vorhanden = 1;
  }
  // runs the edges and gate ticks up to `bis` ticks; F1_messung polls in between
  void laufen(double bis) {
    while (jetzt + TICK <= bis) {
      jetzt += TICK;
      while (naechste < zeiten.size() && static_cast<double>(zeiten[naechste]) < jetzt) {
        kanal.fifo.push_back(x0 - static_cast<uint32_t>(zeiten[naechste++]));
        kanal.bewegen();
        if (kanal.intr)
          DMA_IRQ_0_IRQHandler();
      }
      simbus::reg(PWM::INTS) = 1;
      PWM_IRQ_WRAP_IRQHandler();
      F1_messung(0);
    }
  }
  std::string zeile() {  // last serial line
    std::string s;
    for (uint32_t c : simbus::writes_to(UART0::UARTDR))
      s += static_cast<char>(c);
    const size_t ende = s.rfind("\r\n");
    const size_t anfang = s.rfind("\r\n", ende - 1);
    return s.substr(anfang == std::string::npos ? 0 : anfang + 2,
                    ende - (anfang == std::string::npos ? 0 : anfang + 2));
  }
};

// Gates at 1.23 MHz with the counter and the count starting at `x0` and
// `rest`: every result with its end count and stamp, the serial lines.
struct Ergebnisse {
  std::vector<double> werte;
  std::vector<std::string> zeilen;
  std::vector<uint32_t> enden, ereignisse, stempel;
  uint32_t basis = 0;  // count at the baseline's last edge
};

class KanteFuerKante : public Kette {
 protected:
  static constexpr double PERIODE = 30.3751234;  // ticks: 1.234563 MHz
  Ergebnisse lauf(uint32_t start_x, uint32_t start_rest) {
    x0 = start_x;
    zeiten = kanten_zeiten(PERIODE, 1000.25, static_cast<uint64_t>(3.5 * 40 * TICK / PERIODE), 0.03, 5);
    F1_messung(1);
    kanal.rest = start_rest;
    Ergebnisse e;
    for (int tor_nr = 0; tor_nr < 3; ++tor_nr) {
      led_count = 0;
      const uint8_t hatte_basis = F1_messwert_vorhanden;
      laufen(jetzt + 40 * TICK + 1);
      if (hatte_basis == 0 && F1_messwert_vorhanden != 0)
        e.basis = F1_start_ereignis;
      if (led_count != 0) {
        e.werte.push_back(F1_ergebnis);
        e.zeilen.push_back(zeile());
        e.enden.push_back(F1_end_ereignis);
        e.ereignisse.push_back(F1_mess_ereignisse);
        e.stempel.push_back(F1_end_zeit);
      }
    }
    return e;
  }
};

// Every edge of the gate is in the result, with the digits its uncertainty
// supports; a wrap of the counter or a reload of the count inside a gate
// changes no result.
TEST_F(KanteFuerKante, JedeKanteImErgebnisUeberlaufUndNachladungAendernNichts) {
  const Ergebnisse ref = lauf(0x80000000, 0xFFFFFFFF);
  ASSERT_EQ(ref.werte.size(), 2u);  // baseline, then a result per gate
  const double wahr = 37.5e6 / PERIODE;
  for (double w : ref.werte)
    EXPECT_NEAR(w, wahr, 3 * F1_unsicherheit);
  // two stamps: 1/sqrt(3) tick over the 40-tick gate, 3.8e-7
  EXPECT_LT(F1_unsicherheit / wahr, 1e-8);
  const int stellen = hr_stellen(F1_unsicherheit / wahr);
  EXPECT_GE(stellen, 8);
  EXPECT_EQ(ref.zeilen.back().size(), static_cast<size_t>(stellen + 1 + 4))
      << ref.zeilen.back();  // "1.2345...
  EXPECT_EQ(ref.zeilen.back().substr(0, 7), "1.23456") << ref.zeilen.back();
  // no edge lost or counted twice: the gates follow each other edge for edge,
  // and each ends at the stamp of the edge its count names
  uint32_t ende = ref.basis;
  for (size_t i = 0; i < ref.werte.size(); ++i) {
    EXPECT_EQ(ende - ref.enden[i], ref.ereignisse[i]);
    ende = ref.enden[i];
    const uint32_t index = 0xFFFFFFFFu - ref.enden[i];  // edges pushed so far
    EXPECT_EQ(ref.stempel[i], x0 - static_cast<uint32_t>(zeiten[index - 1]));
  }

  const Lauf faelle[] = {{1000000, 0xFFFFFFFF}, {0x80000000, 60000}, {3000, 100000}};
  for (const Lauf &f : faelle) {
    SetUp();
    jetzt = 0;
    naechste = 0;
    kanal = Kanal{};
    kanal.einbauen();
    const Ergebnisse e = lauf(f.x0, f.rest);
    ASSERT_EQ(e.werte.size(), 2u);
    EXPECT_EQ(e.werte[0], ref.werte[0]) << f.x0 << " " << f.rest;
    EXPECT_EQ(e.werte[1], ref.werte[1]);
    EXPECT_EQ(e.zeilen, ref.zeilen);
    if (f.rest != 0xFFFFFFFF) {
      EXPECT_EQ(F1_nachladungen, 1u);
    }
  }
}

// The method switched at run time by command (and back by *RST) while the
// edges come: each result is wholly of one method, its gate begins at or
// after the switch and is no longer than a gate, the gates of one method
// follow each other edge for edge, and setting the method it already has
// drops nothing.
// With the prescaler on, a least-squares result and its uncertainty in Hz
// are both ten times what the input gives, its relative uncertainty the same.
TEST_F(Kette, UnsicherheitMitVorteiler) {
  struct Lauf {
    double wert, relativ, unsicherheit;
  };
  const auto lauf = [this](int8_t vorteiler) {
    SetUp();
    F1_vorteiler_aktiv = vorteiler;
    F1_faktor = 10;
    jetzt = 0;
    naechste = 0;
    zeiten = kanten_zeiten(30.3751234, 1000.25, static_cast<uint64_t>(3.5 * 40 * TICK / 30.3751234), 0.03, 5);
    F1_messung(1);
    laufen(3.2 * 40 * TICK);
    EXPECT_EQ(F1_letztes_ergebnis.methode, mess_methode::KLEINSTE_QUADRATE);
    return Lauf{F1_letztes_ergebnis.wert, F1_letztes_ergebnis.relativ, F1_unsicherheit};
  };
  const Lauf ohne = lauf(0);
  const Lauf mit = lauf(1);
  F1_vorteiler_aktiv = 0;
  F1_faktor = 1;
  ASSERT_GT(ohne.relativ, 0.0);
  EXPECT_DOUBLE_EQ(mit.wert, 10 * ohne.wert);
  EXPECT_DOUBLE_EQ(mit.relativ, ohne.relativ);
  EXPECT_DOUBLE_EQ(mit.unsicherheit, 10 * ohne.unsicherheit);
  EXPECT_NEAR(mit.relativ * mit.wert, mit.unsicherheit, 1e-9 * mit.unsicherheit);
}

TEST_F(Kette, MethodeZurLaufzeitUmschalten) {
  constexpr double PERIODE = 30.3751234;  // ticks: 1.234563 MHz
  const double wahr = 37.5e6 / PERIODE;
  zeiten = kanten_zeiten(PERIODE, 1000.25, static_cast<uint64_t>(17 * 40 * TICK / PERIODE), 0.03, 7);
  struct Ergebnis {
    double wert;
    uint32_t erste, letzte;  // edges moved at the gate's first and last edge
    uint32_t zeit;
    int phase;
    std::string zeile;
  };
  // gate tick of each command; the method each phase has
  struct Schritt {
    int tick;
    const char *befehl;
    bool lsq;
  };
  const Schritt schritte[] = {{0, "", true},
                              {130, "FREQ:METH TST", false},
                              {270, "SENS:FREQ:METH LSQ", true},
                              {420, "FREQuency:METHod LSQuares", true},
                              {530, "*RST", false}};
  std::vector<uint32_t> umschaltung;  // edges moved at each command
  std::vector<Ergebnis> e;
  F1_messung(1);  // least squares from the start
  int phase = 0;
  uint32_t nr = F1_ergebnis_nr;
  for (int tick = 0; tick < 660; ++tick) {
    if (phase + 1 < 5 && tick == schritte[phase + 1].tick) {
      phase++;
      befehle_zeile(schritte[phase].befehl);
      F1_messzeit = 40;  // *RST sets the build value
      umschaltung.push_back(static_cast<uint32_t>(naechste));
    }
    laufen(jetzt + TICK);
    if (F1_ergebnis_nr != nr) {
      nr = F1_ergebnis_nr;
      e.push_back({F1_ergebnis, 0xFFFFFFFFu - F1_end_ereignis - F1_mess_ereignisse,
                   0xFFFFFFFFu - F1_end_ereignis, F1_mess_zeit, phase, zeile()});
      EXPECT_EQ(F1_methode, schritte[phase].lsq ? 1 : 0);
      EXPECT_EQ(F1_letztes_ergebnis.methode,
                schritte[phase].lsq ? mess_methode::KLEINSTE_QUADRATE : mess_methode::ZWEI_STEMPEL);
      EXPECT_EQ(F1_letztes_ergebnis.nr, F1_ergebnis_nr);
    }
  }
  EXPECT_EQ(befehle_fehler_anzahl(), 0u);
  int je_phase[5] = {};
  for (size_t i = 0; i < e.size(); ++i) {
    const Ergebnis &r = e[i];
    je_phase[r.phase]++;
    EXPECT_LE(r.zeit, 41 * TICK) << i << ": no longer than a gate";
    if (r.phase > 0 && schritte[r.phase].lsq != schritte[r.phase - 1].lsq) {
      EXPECT_GE(r.erste, umschaltung[r.phase - 1]) << i << ": the gate begins at the switch or later";
    }
    if (i > 0 && e[i - 1].phase == r.phase) {
      EXPECT_EQ(r.erste, e[i - 1].letzte) << i << ": edge for edge";
    }
    if (schritte[r.phase].lsq) {
      EXPECT_GT(r.zeile.size(), 12u) << r.zeile;  // more than 7 digits
      EXPECT_EQ(r.zeile.substr(0, 7), "1.23456") << r.zeile;
      EXPECT_NEAR(r.wert, wahr, 2e-8 * wahr);
    } else {
      EXPECT_EQ(r.zeile.size(), 12u) << r.zeile;  // seven digits
      EXPECT_EQ(r.wert, 37.5e6 * (static_cast<double>(r.letzte - r.erste) / r.zeit)) << "two stamps, exactly";
    }
  }
  for (int p = 0; p < 5; ++p)
    EXPECT_GE(je_phase[p], 2) << "phase " << p;
  // the same method again drops nothing: the phase before and after it are one run
  const auto weiter = std::find_if(e.begin(), e.end(), [](const Ergebnis &r) { return r.phase == 3; });
  ASSERT_NE(weiter, e.end());
  EXPECT_EQ(weiter->erste, (weiter - 1)->letzte);
  EXPECT_EQ((weiter - 1)->phase, 2);
  EXPECT_EQ(simbus::reg(DMA::SNIFF_CTRL), 0u) << "sniffer off with two stamps";
  EXPECT_EQ(simbus::reg(DMA::CH0_CTRL_TRIG) & DMA::CTRL_SNIFF_EN, 0u);
}

}  // namespace
