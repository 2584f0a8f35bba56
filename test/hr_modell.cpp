// Model of the capture for the least-squares evaluation (not a test): edges
// of an ideal source with normal jitter, taken at the first clock cycle at or
// after them (the input synchroniser) and stamped on the 4-cycle grid of the
// state machine, summed per gate tick as the gate tick does, and evaluated by
// the firmware's own hr_anpassung. Prints, per input, jitter and gate length,
// both methods over the same gates: standard deviation and mean of the
// fractional error, digits (-log10 of the standard deviation), mean reported
// uncertainty, share of results outside twice their uncertainty.
//   build/host/hr_modell [results per case (20)]
// The sweep (least squares, both clocks, both gate lengths): inputs with
// random digits from 1 kHz to the input limit and 0-3 ns jitter, each value
// read back as its text shows it (the digits its uncertainty supports, up to
// 15), against twice the uncertainty stated with it; the stated uncertainty
// against the scatter the results show; and inputs near a ratio p/q
// (q <= 32) of the capture tick at offsets of 1e-10 to 1e-6, at 1 s.
//   build/host/hr_modell sweep [inputs per clock and gate (24)] [workers (4)]
// Near a ratio in full: those inputs at both clocks and gate lengths, with
// stamps of four cycles and of one, the twin inputs that every capture on
// the clock's cycles reads alike, and the cases for the emulated board
// (emu/tools/verhaeltnis.js reads the "board" lines).
//   build/host/hr_modell verhaeltnis [workers (4)]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "hochaufloesung.h"

namespace {

// gate tick: (CH0_TOP + 1) x 100 cycles, CH0_TOP = (clk_sys / 100) / 999
double tick_zyklen(double takt) {
  return (std::floor(std::floor(takt / 100) / 999) + 1) * 100;
}

struct Statistik {
  double sd, mittel, u, aussen;
};

Statistik auswerten(const std::vector<double> &e, const std::vector<double> &u) {
  const double n = static_cast<double>(e.size());
  double m = 0, ms = 0, um = 0, aus = 0;
  for (double x : e)
    m += x / n;
  for (size_t i = 0; i < e.size(); ++i) {
    ms += (e[i] - m) * (e[i] - m) / (n - 1);
    um += u[i] / n;
    aus += std::fabs(e[i]) > 2 * u[i] ? 1 / n : 0;
  }
  return {std::sqrt(ms), m, um, aus};
}

// Consecutive gates of one input as the gate tick sums them: per gate the
// least-squares fit, the two-stamp period and the edges.
struct Tor {
  HrAnpassung a;
  double zwei;  // two-stamp period, ticks
  double kanten;
};

// `breite`: cycles per stamp, 4 as the edge program stamps; 1 models a
// capture that stamps the very cycle an edge is seen in. `start_phase` >= 0:
// the first edge at that cycle (else drawn), on the grid's phase 0.
std::vector<Tor> tore(double takt, double freq, double jitter_ns, uint32_t tor, int ergebnisse, unsigned seed,
                      int breite = 4, double start_phase = -1) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  std::uniform_real_distribution<double> ud(0.0, 1.0);
  const double tick_z = tick_zyklen(takt);
  const double periode = takt / freq;  // cycles
  double phase = ud(rng) * periode + 1000;
  const double sigma = jitter_ns * 1e-9 * takt;
  double raster = std::floor(ud(rng) * breite);  // the grid's phase
  if (start_phase >= 0) {
    phase = start_phase;
    raster = 0;
  }
  uint64_t i = 0;
  auto stempel = [&](uint64_t k) {
    const double c =
        std::ceil(phase + static_cast<double>(k) * periode + (sigma > 0 ? sigma * nd(rng) : 0.0));
    return static_cast<uint64_t>((c + raster) / breite);  // grid points, increasing
  };
  uint64_t jetzt = stempel(0), naechste = stempel(1);
  double tick = std::ceil(static_cast<double>(jetzt) * breite / tick_z) * tick_z;
  std::vector<Tor> aus;
  for (int g = 0; g <= ergebnisse; ++g) {
    HrTor t{};
    const uint64_t t0 = jetzt;
    const uint64_t i0 = i;
    uint32_t blk_n = 0;
    uint64_t blk_summe = 0;
    for (uint32_t j = 0; j < tor; ++j) {
      tick += tick_z;
      const auto gruppe = static_cast<int>((static_cast<uint64_t>(j) * HR_GRUPPEN) / tor);
      uint32_t n = 0;
      uint64_t summe = 0;
      while (static_cast<double>(naechste) * breite < tick) {
        ++i;
        jetzt = naechste;
        naechste = stempel(i + 1);
        n++;
        summe += jetzt - t0;
      }
      // a block per three readings (nine ticks), as the gate tick weights them
      blk_n += n;
      blk_summe += summe;
      if ((j + 1) % 9 == 0 || j + 1 == tor) {
        if (blk_n != 0)
          hr_block(t, gruppe, blk_n, blk_summe, static_cast<uint32_t>((2 * j + 1 - 8) * 32768ull / tor));
        blk_n = 0;
        blk_summe = 0;
      }
    }
    if (t.kanten == 0 || g == 0)
      continue;
    t.start_stempel = static_cast<uint32_t>(0u - t0);
    t.end_stempel = static_cast<uint32_t>(0u - jetzt);
    aus.push_back({hr_anpassung(t), static_cast<double>(jetzt - t0) / static_cast<double>(i - i0),
                   static_cast<double>(t.kanten)});
  }
  return aus;
}

void fall(double freq, double jitter_ns, uint32_t tor, int ergebnisse, unsigned seed) {
  const double wahr = 150e6 / freq / 4;
  std::vector<double> e_ls, u_ls, e_2, u_2;
  for (const Tor &t : tore(150e6, freq, jitter_ns, tor, ergebnisse, seed)) {
    e_ls.push_back(wahr / t.a.periode - 1);
    u_ls.push_back(t.a.unsicherheit / t.a.periode);
    e_2.push_back(wahr / t.zwei - 1);
    u_2.push_back(HR_ZWEI_STEMPEL_TICKS / (t.zwei * t.kanten));
  }
  const char *name = freq == 10000001 ? "10 MHz + 0.1 ppm" : nullptr;
  for (int m = 0; m < 2; ++m) {
    const Statistik s = m == 0 ? auswerten(e_2, u_2) : auswerten(e_ls, u_ls);
    char eingang[32];
    if (name)
      std::snprintf(eingang, sizeof eingang, "%s", name);
    else
      std::snprintf(eingang, sizeof eingang, "%.9g Hz", freq);
    std::printf("| %s | %g ns | %u | %s | %.1e | %+.1e | %.1f | %.1e | %.0f %% (%zu) |\n", eingang, jitter_ns,
                tor, m == 0 ? "two stamps" : "least squares", s.sd, s.mittel,
                s.sd > 0 ? -std::log10(s.sd) : 99.0, s.u, 100 * s.aussen, e_ls.size());
  }
}

// x rounded to d significant digits, as its text shows it
double gerundet(double x, int d) {
  char t[40];
  std::snprintf(t, sizeof t, "%.*e", d - 1, x);
  return std::strtod(t, nullptr);
}

// digits of a full-precision reading: half a unit of the last below a tenth of u
int volle_stellen(double rel) {
  int d = 1;
  while (d < 15 && std::pow(10.0, 1 - d) > 0.2 * rel)
    d++;
  return d;
}

struct Eingang {
  double takt, freq, jitter;
  uint32_t tor;
  unsigned seed;
  int breite = 4;  // cycles per stamp
};

struct Befund {
  int gezaehlt = 0;
  int aussen_text = 0;      // read back from the text, outside twice the u stated with it
  int aussen_text_fit = 0;  // the same against the fit's u alone
  int aussen_voll = 0;      // read back at full precision
  int aussen_innen = 0;     // the internal value
  int aussen_zwei = 0;      // two stamps, read back with the set 7 digits, against their u
  int aussen_zwei_innen = 0;
  int aussen_zwei_voll = 0;  // two stamps read back at full precision, as FETCh? gives them
  double sd = 0, u = 0, boden = 0, max_fehler = 0, max_fehler_u = 0;
};

Befund messen(const Eingang &e, int ergebnisse) {
  const double k = e.takt / e.breite;
  Befund b;
  std::vector<double> fehler;
  for (const Tor &t : tore(e.takt, e.freq, e.jitter, e.tor, ergebnisse, e.seed, e.breite)) {
    const double f = k / t.a.periode;
    const double rel = t.a.unsicherheit / t.a.periode;
    const double innen = f / e.freq - 1;
    const int d = hr_stellen(rel);
    b.gezaehlt++;
    const double text = std::fabs(gerundet(f, d) / e.freq - 1);
    b.aussen_text += text > 2 * hr_gelesen_relativ(rel, f, static_cast<uint8_t>(d));
    b.aussen_text_fit += text > 2 * rel;
    b.aussen_voll += std::fabs(gerundet(f, volle_stellen(rel)) / e.freq - 1) > 2 * rel;
    b.aussen_innen += std::fabs(innen) > 2 * rel;
    const double f2 = k / t.zwei;
    const double rel2 = HR_ZWEI_STEMPEL_TICKS / (t.zwei * t.kanten);
    b.aussen_zwei += std::fabs(gerundet(f2, 7) / e.freq - 1) > 2 * hr_gelesen_relativ(rel2, f2, 7);
    b.aussen_zwei_innen += std::fabs(f2 / e.freq - 1) > 2 * rel2;
    const int d2 = volle_stellen(rel2);
    b.aussen_zwei_voll +=
        std::fabs(gerundet(f2, d2) / e.freq - 1) > 2 * hr_gelesen_relativ(rel2, f2, static_cast<uint8_t>(d2));
    fehler.push_back(innen);
    b.u += rel;
    if (std::fabs(innen) > b.max_fehler) {
      b.max_fehler = std::fabs(innen);
      b.max_fehler_u = std::fabs(innen) / rel;
    }
  }
  const double m = b.gezaehlt;
  b.u /= m;
  double mittel = 0;
  for (double x : fehler)
    mittel += x / m;
  for (double x : fehler)
    b.sd += (x - mittel) * (x - mittel) / (m - 1);
  b.sd = std::sqrt(b.sd);
  return b;
}

std::vector<Befund> alle(const std::vector<Eingang> &fs, int ergebnisse, int arbeiter) {
  std::vector<Befund> aus(fs.size());
  std::atomic<size_t> naechster{0};
  std::vector<std::thread> th;
  for (int w = 0; w < arbeiter; ++w)
    th.emplace_back([&] {
      for (size_t j; (j = naechster++) < fs.size();)
        aus[j] = messen(fs[j], ergebnisse);
    });
  for (auto &t : th)
    t.join();
  return aus;
}

const char *ja(bool b) {
  return b ? "PASS" : "MISS";
}

// Inputs near a ratio p/q of the capture tick: one p per q up to 32 (periods
// of 2 to 37 ticks), each offset by +-1e-10 .. 1e-6, without jitter. Drawn
// after the sweep's `je` inputs per clock and gate, from the same generator.
struct Nahe {
  double takt;
  int p, q;
  double ablage;
  unsigned seed;
};

std::vector<Nahe> nahe_eingaenge(int je) {
  std::mt19937_64 rng(27);
  std::uniform_real_distribution<double> ud(0.0, 1.0);
  for (int j = 0; j < 4 * je; ++j) {  // the sweep's draws: frequency, jitter, seed
    ud(rng);
    if (j % je % 4 != 0)
      ud(rng);
    rng();
  }
  std::vector<Nahe> rs;
  for (double takt : {150e6, 300e6})
    for (int q = 1; q <= 32; ++q) {
      int p = 0;
      do
        p = static_cast<int>(2 * q + ud(rng) * 35 * q);
      while (std::__gcd(p, q) != 1);
      for (double a : {1e-10, 1e-9, 1e-8, 1e-7, 1e-6})
        rs.push_back({takt, p, q, ud(rng) < 0.5 ? -a : a, static_cast<unsigned>(rng())});
    }
  return rs;
}

double nahe_freq(const Nahe &r) {
  return r.takt / 4 * r.q / r.p * (1 + r.ablage);
}

struct NaheSchlimm {
  double fehler = 0, u = 0;
  const Nahe *bei = nullptr;
  int aussen = 0, gezaehlt = 0;
};

NaheSchlimm nahe_schlimmster(const std::vector<Nahe> &rs, double takt, uint32_t tor, int breite,
                             int arbeiter) {
  std::vector<Eingang> es;
  std::vector<const Nahe *> von;
  for (const Nahe &r : rs)
    if (r.takt == takt) {
      es.push_back({r.takt, nahe_freq(r), 0.0, tor, r.seed, breite});
      von.push_back(&r);
    }
  const std::vector<Befund> bs = alle(es, 2, arbeiter);
  NaheSchlimm s;
  for (size_t j = 0; j < bs.size(); ++j) {
    s.aussen += bs[j].aussen_innen;
    s.gezaehlt += bs[j].gezaehlt;
    if (bs[j].max_fehler > s.fehler) {
      s.fehler = bs[j].max_fehler;
      s.u = bs[j].max_fehler_u;
      s.bei = von[j];
    }
  }
  return s;
}

// Two inputs a fraction d either side of a whole number of cycles per
// period, whose edges coincide at the middle of the span of one result (its
// gate and the baseline gate before it), half a cycle from the next cycle:
// every edge up to the span's end is taken at the same cycle by both, which
// is checked edge by edge. Then every capture clocked by the system clock
// sees the two alike and gives them one value: for one of them it errs by d
// or more. The largest such d (to within 10 %) with the sweep's q = 1 ratio.
struct Zwillinge {
  double d = 0;
  int p = 0;
  uint64_t kanten = 0;
  double start[2] = {}, freq[2] = {}, wert[2] = {};
  bool gleich = false;
};

Zwillinge zwillinge(const std::vector<Nahe> &rs, double takt, uint32_t tor) {
  Zwillinge z;
  for (const Nahe &r : rs)
    if (r.takt == takt && r.q == 1)
      z.p = r.p;
  const long double periode = 4.0L * z.p;  // cycles
  const double spanne = 2.2 * tor * tick_zyklen(takt);
  z.kanten = static_cast<uint64_t>(spanne / static_cast<double>(periode)) + 2;
  const uint64_t mitte = z.kanten / 2;
  // drift from the middle to either end below 0.45 cycles
  z.d = 0.9 / static_cast<double>(z.kanten * 4 * static_cast<uint64_t>(z.p));
  const long double mitte_zyklus = 1000.5L + static_cast<long double>(mitte) * periode;
  for (int s = 0; s < 2; ++s) {
    const long double per = periode * (1.0L + (s == 0 ? 1 : -1) * static_cast<long double>(z.d));
    z.start[s] = static_cast<double>(mitte_zyklus - static_cast<long double>(mitte) * per);
    z.freq[s] = takt / static_cast<double>(per);
  }
  z.gleich = true;
  for (uint64_t k = 0; k <= z.kanten && z.gleich; ++k) {
    const long double a = ceill(z.start[0] + static_cast<long double>(k) * (takt / z.freq[0]));
    const long double b = ceill(z.start[1] + static_cast<long double>(k) * (takt / z.freq[1]));
    z.gleich = a == b;
  }
  for (int s = 0; s < 2; ++s) {
    const std::vector<Tor> t = tore(takt, z.freq[s], 0.0, tor, 1, 1, 4, z.start[s]);
    z.wert[s] = t.empty() ? 0.0 : takt / 4 / t[0].a.periode;
  }
  return z;
}

// The worst error near a ratio of the tick at the 1 s gate (printed as one
// line); `voll`: both gates, stamps of 4 cycles and of one, the twins, and
// the worst inputs for the board to check.
double nahe_verhaeltnis(int je, int arbeiter, bool voll) {
  const std::vector<Nahe> rs = nahe_eingaenge(je);
  if (!voll) {
    NaheSchlimm ges;
    for (double takt : {150e6, 300e6}) {
      const NaheSchlimm s = nahe_schlimmster(rs, takt, 1000, 4, arbeiter);
      ges.aussen += s.aussen;
      ges.gezaehlt += s.gezaehlt;
      if (s.fehler > ges.fehler) {
        const int a = ges.aussen, g = ges.gezaehlt;
        ges = s;
        ges.aussen = a;
        ges.gezaehlt = g;
      }
    }
    std::printf(
        "near a ratio p/q of the tick (q = 1..32, one p each, period 2-37 ticks; offsets +-1e-10 .. 1e-6; "
        "both clocks, 1 s gate, no jitter; %zu inputs, 2 results each): worst error %.1e (%.2f u) at period "
        "%d/%d ticks %+.0e, %.0f MHz (%.10g Hz); %d of %d results outside 2u\n\n",
        rs.size(), ges.fehler, ges.u, ges.bei->p, ges.bei->q, ges.bei->ablage, ges.bei->takt / 1e6,
        nahe_freq(*ges.bei), ges.aussen, ges.gezaehlt);
    return ges.fehler;
  }
  std::printf(
      "capture model, near a ratio p/q of the tick (q = 1..32, one p each, period 2-37 ticks; offsets "
      "+-1e-10 .. 1e-6 (%zu inputs over both clocks), no jitter, 2 results each; internal value; twins: see "
      "below):\n",
      rs.size());
  std::printf(
      "| clock | gate | worst error | at (period, offset) | in u | outside 2u | one-cycle stamps (model): "
      "worst | twins: any capture on the clock's cycles errs by at least | goal "
      "|\n|---|---|---|---|---|---|---|---|---|\n");
  std::vector<Zwillinge> zs;
  std::vector<const Nahe *> schlimmste;
  bool gut[2] = {true, true};
  double am_schlimmsten[2] = {0, 0}, grenze[2] = {0, 0}, ein_zyklus[2] = {0, 0};
  for (uint32_t tor : {1000u, 333u})
    for (double takt : {150e6, 300e6}) {
      const int g = tor == 1000 ? 0 : 1;
      const double ziel = tor == 1000 ? 1e-10 : 1e-9;
      const NaheSchlimm s = nahe_schlimmster(rs, takt, tor, 4, arbeiter);
      const NaheSchlimm e = nahe_schlimmster(rs, takt, tor, 1, arbeiter);
      const Zwillinge z = zwillinge(rs, takt, tor);
      std::printf(
          "| %.0f MHz | %u | %.1e | %d/%d ticks %+.0e (%.10g Hz) | %.2f | %d of %d | %.1e | %.1e%s | %s |\n",
          takt / 1e6, tor, s.fehler, s.bei->p, s.bei->q, s.bei->ablage, nahe_freq(*s.bei), s.u, s.aussen,
          s.gezaehlt, e.fehler, z.d, z.gleich && z.wert[0] == z.wert[1] ? "" : " (not shown)",
          ja(s.fehler <= ziel));
      gut[g] = gut[g] && s.fehler <= ziel;
      am_schlimmsten[g] = std::max(am_schlimmsten[g], s.fehler);
      grenze[g] = std::max(grenze[g], z.d);
      ein_zyklus[g] = std::max(ein_zyklus[g], e.fehler);
      zs.push_back(z);
      schlimmste.push_back(s.bei);
    }
  std::printf("\n");
  for (size_t j = 0; j < zs.size(); ++j) {
    const Zwillinge &z = zs[j];
    const double takt = schlimmste[j]->takt;
    const uint32_t tor = j < 2 ? 1000 : 333;
    std::printf(
        "twins at %.0f MHz, gate %u: periods of %d ticks %+.1e and %+.1e, %llu edges from cycle %.4f and "
        "%.4f: %s; the model reads %.12g and %.12g Hz%s\n",
        takt / 1e6, tor, z.p, z.d, -z.d, static_cast<unsigned long long>(z.kanten), z.start[0], z.start[1],
        z.gleich ? "each edge at the same cycle for both" : "edges differ", z.wert[0], z.wert[1],
        z.wert[0] == z.wert[1] ? " (one value)" : "");
  }
  // jitter moves the edges against the cycles: how much of the lock it breaks
  std::printf("with jitter (150 MHz, gate 1000, periods of 17 ticks -+1e-8, 8 start phases each):");
  for (double jitter : {0.0, 1.0, 3.0}) {
    std::vector<Eingang> es;
    for (unsigned s = 1; s <= 8; ++s)
      for (double a : {1e-8, -1e-8})
        es.push_back({150e6, 150e6 / 68 * (1 + a), jitter, 1000u, s});
    double w = 0;
    for (const Befund &b : alle(es, 2, arbeiter))
      w = std::max(w, b.max_fehler);
    std::printf(" %g ns rms: worst %.1e%s", jitter, w, jitter < 3 ? ";" : "\n");
  }
  std::printf("\n");
  for (size_t j = 0; j < schlimmste.size(); ++j)
    std::printf("board: %.0f %u %.17g\n", schlimmste[j]->takt, j < 2 ? 1000u : 333u,
                nahe_freq(*schlimmste[j]));
  for (size_t j = 0; j < zs.size(); ++j)
    std::printf("board twins: %.0f %u %.17g %.17g %.17g %.17g\n", schlimmste[j]->takt, j < 2 ? 1000u : 333u,
                zs[j].freq[0], zs[j].start[0], zs[j].freq[1], zs[j].start[1]);
  std::printf(
      "\nGOAL least squares: error near a ratio of the tick at 1 s <= 1e-10: %s (worst %.1e; one-cycle "
      "stamps "
      "%.1e; any capture on the clock's cycles at least %.1e, twins)\n",
      ja(gut[0]), am_schlimmsten[0], ein_zyklus[0], grenze[0]);
  std::printf(
      "\nGOAL least squares: error near a ratio of the tick at 1/3 s <= 1e-9: %s (worst %.1e; one-cycle "
      "stamps "
      "%.1e; any capture on the clock's cycles at least %.1e, twins)\n",
      ja(gut[1]), am_schlimmsten[1], ein_zyklus[1], grenze[1]);
  return am_schlimmsten[0];
}

int sweep(int je, int arbeiter) {
  std::mt19937_64 rng(27);
  std::uniform_real_distribution<double> ud(0.0, 1.0);
  constexpr int ERGEBNISSE = 10;
  std::vector<Eingang> fs;
  for (double takt : {150e6, 300e6})
    for (uint32_t tor : {333u, 1000u})
      for (int j = 0; j < je; ++j) {
        const double grenze = takt / 8;  // four cycles high and low
        const double f = gerundet(std::pow(10.0, 3 + ud(rng) * (std::log10(grenze) - 3)), 12);
        // every fourth input without jitter: quantisation alone
        const double jitter = j % 4 == 0 ? 0.0 : 3 * ud(rng);
        fs.push_back({takt, f, jitter, tor, static_cast<unsigned>(rng())});
      }
  std::vector<Befund> bs = alle(fs, ERGEBNISSE, arbeiter);
  // above the floor: the jitter's scatter dominates the pattern's
  constexpr double UEBER_BODEN = 2.0;
  // the quantisation floor of each input: the scatter its results show
  // without jitter (the same phase and grid, so the same stamps' pattern)
  std::vector<Eingang> ohne = fs;
  for (Eingang &e : ohne)
    e.jitter = 0.0;
  const std::vector<Befund> bs0 = alle(ohne, ERGEBNISSE, arbeiter);
  for (size_t j = 0; j < fs.size(); ++j)
    bs[j].boden = bs0[j].sd;
  std::printf(
      "capture model sweep (least squares; %d inputs per clock and gate, 1 kHz to the input limit with 12 "
      "random "
      "digits, jitter 0-3 ns rms (every fourth input none), %d results each; read back = the value rounded "
      "to the digits its "
      "uncertainty supports, up to 15, as the text of the stream and the display shows it, against the u of "
      "that text, hr_gelesen_relativ):\n",
      je, ERGEBNISSE);
  std::printf(
      "| clock | gate | results | read back outside 2u | the same against the fit's u alone | full precision "
      "outside 2u | internal outside 2u | worst u/sd above the floor | least u/sd | two stamps (7 digits) "
      "outside 2u "
      "| two stamps internal |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|\n");
  int ges = 0, text = 0, ueber = 0;
  double schlimm = 0, mild = 1e300, alle_max = 0;
  const Eingang *schlimm_e = nullptr;
  for (double takt : {150e6, 300e6})
    for (uint32_t tor : {333u, 1000u}) {
      Befund s;
      double worst = 0, least = 1e300;
      for (size_t j = 0; j < fs.size(); ++j) {
        if (fs[j].takt != takt || fs[j].tor != tor)
          continue;
        const Befund &b = bs[j];
        s.gezaehlt += b.gezaehlt;
        s.aussen_text += b.aussen_text;
        s.aussen_text_fit += b.aussen_text_fit;
        s.aussen_voll += b.aussen_voll;
        s.aussen_innen += b.aussen_innen;
        s.aussen_zwei += b.aussen_zwei;
        s.aussen_zwei_innen += b.aussen_zwei_innen;
        if (b.sd > 0 && fs[j].jitter == 0.0)
          alle_max = std::max(alle_max, b.u / b.sd);
        if (b.sd > UEBER_BODEN * b.boden) {
          ueber++;
          const double r = b.u / b.sd;
          worst = std::max(worst, r);
          least = std::min(least, r);
          if (r > schlimm) {
            schlimm = r;
            schlimm_e = &fs[j];
          }
        }
      }
      const double m = s.gezaehlt / 100.0;
      char w[16] = "-", l[16] = "-";  // no input's scatter above the floor
      if (worst > 0) {
        std::snprintf(w, sizeof w, "%.2g", worst);
        std::snprintf(l, sizeof l, "%.2g", least);
      }
      std::printf(
          "| %.0f MHz | %u | %d | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %s | %s | %.1f %% | %.1f %% |\n",
          takt / 1e6, tor, s.gezaehlt, s.aussen_text / m, s.aussen_text_fit / m, s.aussen_voll / m,
          s.aussen_innen / m, w, l, s.aussen_zwei / m, s.aussen_zwei_innen / m);
      ges += s.gezaehlt;
      text += s.aussen_text;
      mild = std::min(mild, least);
    }
  std::printf(
      "\nu/sd counted for %d of %zu inputs, those whose scatter is above %.0f x the quantisation floor (the "
      "scatter of the same input, phase and grid without jitter)\n\n",
      ueber, fs.size(), UEBER_BODEN);
  std::printf(
      "worst u/sd at the floor (inputs without jitter, all alike left out; no goal: one gate's group sums do "
      "not show how far the weighting suppresses the stamps' pattern): %.2g\n\n",
      alle_max);
  if (schlimm_e)
    std::printf("worst u/sd above the floor: %.12g Hz, %.2f ns, %.0f MHz, gate %u\n\n", schlimm_e->freq,
                schlimm_e->jitter, schlimm_e->takt / 1e6, schlimm_e->tor);

  // two stamps of inputs locked to the tick, where their errors repeat from
  // gate to gate: periods of 45/4 ticks + 1e-8 (3.3333333 MHz), 15/4 and
  // 32/5 at 150 MHz, 25/12 - 1e-6 (36.000036 MHz) and 14/3 at 300 MHz
  std::vector<Eingang> gerastet;
  for (uint32_t tor : {333u, 1000u}) {
    gerastet.push_back({150e6, 3333333.3, 0.0, tor, 71u + tor});
    gerastet.push_back({300e6, 36000036.0, 0.0, tor, 72u + tor});
    gerastet.push_back({150e6, 10e6, 0.0, tor, 73u + tor});
    gerastet.push_back({300e6, 37.5e6 / 7 * 3, 0.0, tor, 74u + tor});
    gerastet.push_back({150e6, 37.5e6 / 32 * 5, 0.0, tor, 75u + tor});
  }
  int zwei_ges = 0, zwei_voll = 0, rast_text = 0, rast_voll = 0, rast_innen = 0, rast_ges = 0;
  for (const Befund &b : bs) {
    zwei_ges += b.gezaehlt;
    zwei_voll += b.aussen_zwei_voll;
  }
  for (const Befund &b : alle(gerastet, 20, arbeiter)) {
    rast_ges += b.gezaehlt;
    rast_text += b.aussen_zwei;
    rast_voll += b.aussen_zwei_voll;
    rast_innen += b.aussen_zwei_innen;
  }
  std::printf(
      "two stamps locked to the tick (periods of 45/4 ticks + 1e-8, 15/4 and 32/5 at 150 MHz, 25/12 - 1e-6 "
      "and 14/3 at 300 MHz; both gates, 20 results each): outside 2u %d of %d read back at full precision "
      "(FETCh?, against FETCh:UNCertainty?), %d with 7 digits, %d internal\n\n",
      rast_voll, rast_ges, rast_text, rast_innen);

  const double r_max = nahe_verhaeltnis(je, arbeiter, false);
  std::printf("GOAL least squares: at most 5 %% of read-back values outside 2u: %s (%.1f %%)\n",
              ja(text <= 0.05 * ges), 100.0 * text / ges);
  std::printf("\n");
  std::printf(
      "GOAL two stamps: at most 5 %% of full-precision read-back values outside 2u, the sweep and the "
      "locked inputs: %s (%.1f %% and %.1f %%)\n",
      ja(zwei_voll <= 0.05 * zwei_ges && rast_voll <= 0.05 * rast_ges), 100.0 * zwei_voll / zwei_ges,
      100.0 * rast_voll / rast_ges);
  std::printf("\n");
  std::printf(
      "GOAL least squares: stated u at most 3 x the observed sd where it is above the floor: %s (worst "
      "%.2g)\n",
      ja(schlimm <= 3), schlimm);
  std::printf("\n");
  std::printf("least u/sd above the floor: %.2g (sd from %d results: below 1 the stated u is too small)\n",
              mild, ERGEBNISSE);
  std::printf("\nGOAL least squares: error near a ratio of the tick at 1 s <= 1e-10: %s (worst %.1e)\n",
              ja(r_max <= 1e-10), r_max);
  return 0;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "verhaeltnis") == 0)
    return nahe_verhaeltnis(24, argc > 2 ? std::atoi(argv[2]) : 4, true) >= 0 ? 0 : 1;
  if (argc > 1 && std::strcmp(argv[1], "sweep") == 0)
    return sweep(argc > 2 ? std::atoi(argv[2]) : 24, argc > 3 ? std::atoi(argv[3]) : 4);
  const int n = argc > 1 ? std::atoi(argv[1]) : 20;
  std::printf(
      "capture model (150 MHz, %d consecutive results per case; two stamps = first and last edge of the same "
      "gates):\n",
      n);
  std::printf(
      "| input | jitter | gate | method | sd | mean | digits | mean u | outside 2u "
      "|\n|---|---|---|---|---|---|---|---|---|\n");
  const double eingaenge[] = {1000, 100000, 1e6, 10e6, 10000001, 12345678, 18e6};
  unsigned seed = 1;
  for (uint32_t tor : {333u, 1000u})
    for (double f : eingaenge)
      for (double j : {0.0, 1.0})
        fall(f, j, tor, n, seed++);
  return 0;
}
