// Model of the capture for the least-squares evaluation (not a test): edges
// of an ideal source with normal jitter, taken at the first clock cycle at or
// after them (the input synchroniser) and stamped on the 4-cycle grid of the
// state machine, summed per gate tick as the gate tick does, and evaluated by
// the firmware's own hr_anpassung. Prints, per input, jitter and gate length,
// both methods over the same gates: standard deviation and mean of the
// fractional error, digits (-log10 of the standard deviation), mean reported
// uncertainty, share of results outside twice their uncertainty.
//   build/host/hr_modell [results per case (20)]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "hochaufloesung.h"

namespace {

constexpr double TAKT = 150e6;          // clk_sys
constexpr double TICK_ZYKLEN = 150200;  // gate tick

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

void fall(double freq, double jitter_ns, uint32_t tor, int ergebnisse, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  std::uniform_real_distribution<double> ud(0.0, 1.0);
  const double periode = TAKT / freq;  // cycles
  const double phase = ud(rng) * periode + 1000;
  const double sigma = jitter_ns * 1e-9 * TAKT;
  const double raster = std::floor(ud(rng) * 4);  // the grid's phase
  uint64_t i = 0;
  auto stempel = [&](uint64_t k) {
    const double c =
        std::ceil(phase + static_cast<double>(k) * periode + (sigma > 0 ? sigma * nd(rng) : 0.0));
    return static_cast<uint64_t>((c + raster) / 4);  // ticks, increasing
  };
  uint64_t jetzt = stempel(0), naechste = stempel(1);
  double tick = std::ceil(static_cast<double>(jetzt) * 4 / TICK_ZYKLEN) * TICK_ZYKLEN;
  std::vector<double> e_ls, u_ls, e_2, u_2;
  for (int g = 0; g <= ergebnisse; ++g) {
    HrTor t{};
    const uint64_t t0 = jetzt;
    const uint64_t i0 = i;
    uint32_t blk_n = 0;
    uint64_t blk_summe = 0;
    for (uint32_t j = 0; j < tor; ++j) {
      tick += TICK_ZYKLEN;
      const auto gruppe = static_cast<int>((static_cast<uint64_t>(j) * HR_GRUPPEN) / tor);
      uint32_t n = 0;
      uint64_t summe = 0;
      while (static_cast<double>(naechste) * 4 < tick) {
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
    const HrAnpassung a = hr_anpassung(t);
    const double wahr = periode / 4;
    e_ls.push_back(wahr / a.periode - 1);
    u_ls.push_back(a.unsicherheit / a.periode);
    const double zwei = static_cast<double>(jetzt - t0) / static_cast<double>(i - i0);
    e_2.push_back(wahr / zwei - 1);
    u_2.push_back(0.40824829046386302 / static_cast<double>(jetzt - t0));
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

}  // namespace

int main(int argc, char **argv) {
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
