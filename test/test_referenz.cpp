// 1PPS fit, rejection and states, calibration, the correction of results,
// display lines 3 and 4; on the simulated bus with a generator of 1PPS time
// stamps in capture ticks (counting down, as the edge program's X does).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "lcd_fake.h"
#include "referenz.h"
#include "reg_zugriff.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

// 1PPS against a crystal `ppm` off: true seconds in capture ticks, Gaussian
// jitter, rounded down to the tick grid.
struct Pps {
  double ticks_s;
  double sigma;
  std::mt19937 rng;
  std::normal_distribution<double> normal{0.0, 1.0};
  uint32_t x0 = 0x9E3779B9u;

  Pps(uint32_t takt, double ppm, double jitter_s, uint32_t seed = 7)
      : ticks_s(takt / 4.0 * (1.0 + ppm * 1e-6)), sigma(jitter_s * ticks_s), rng(seed) {}
  double ticks(double t) { return t * ticks_s + sigma * normal(rng); }
  uint32_t stempel(double ticks_) const {
    return static_cast<uint32_t>(x0 - static_cast<uint64_t>(std::floor(ticks_)));
  }
};

// Least squares over (second, tick) pairs, long double: the reference fit.
double ls_ppb(const std::vector<std::pair<double, double>> &p, uint32_t takt) {
  long double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (auto [x, y] : p) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const long double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return static_cast<double>((b / (takt / 4.0L) - 1.0L) * 1e9L);
}

class Referenz : public ::testing::Test {
 protected:
  void SetUp() override {
    simbus::reset();
    SystemCoreClock = 150000000;
    f_ref_korrektur = 0.0;
    ref_korrektur_ppb = 0.0;
    lcd_breite = 16;
    ausgabe_sperre = 0;
    ms_takte = 0;
    init_referenz();
  }
  // pulses at whole seconds first..last (true time), seen 3 ms later;
  // `stoerung(s, q, t)` may add pulses or drop the second's own pulse at tick
  // t (returns false); it draws no jitter, so runs with and without it see
  // the same noise on the good pulses
  template <typename F>
  void laufen(Pps &q, int erste, int letzte, F stoerung) {
    for (int s = erste; s <= letzte; ++s) {
      const double t = q.ticks(s);
      if (stoerung(s, q, t)) {
        pps_auswerten(q.stempel(t), static_cast<uint32_t>(s * 1000 + 3));
        gesehen.emplace_back(s, std::floor(t));
      }
    }
  }
  void laufen(Pps &q, int erste, int letzte) {
    laufen(q, erste, letzte, [](int, Pps &, double) { return true; });
  }
  std::vector<std::pair<double, double>> fenster() const {
    std::vector<std::pair<double, double>> f;
    const double ende = gesehen.back().first;
    for (auto p : gesehen)
      if (p.first > ende - REF_FENSTER_MAX)
        f.push_back(p);
    return f;
  }
  std::vector<std::pair<double, double>> gesehen;  // accepted pulses: second, tick (unwrapped)
};

TEST_F(Referenz, GpioZustandsmaschineUndKanalEins) {
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(3)), 0x46u);  // input, pull-down, Schmitt trigger
  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(3)), IO_BANK0::FUNCSEL_SIO | IO_BANK0::INOVER_INVERT);
  EXPECT_EQ(simbus::reg(PIO0::SM1_EXECCTRL), 0x301F000u);
  EXPECT_EQ(simbus::writes_to(PIO0::SM1_SHIFTCTRL + ALIAS_SET), std::vector<uint32_t>{0x80010000});
  EXPECT_EQ(simbus::reg(DMA::CH1_READ_ADDR), PIO0::RXF1);
  EXPECT_EQ(simbus::reg(DMA::CH1_WRITE_ADDR), bus_adresse(&PPS_time_stamp));
  EXPECT_EQ(simbus::reg(DMA::CH1_TRANS_COUNT), 0xFFFFFFFFu);
  EXPECT_EQ(simbus::reg(DMA::CH1_CTRL_TRIG), 0x28809u);  // TREQ PIO0 RX1, CHAIN_TO itself
  EXPECT_EQ(ref_zustand, REF_KEIN_PPS);
  EXPECT_EQ(ref_korrektur_ppb, 0.0);
}

// One CTRL write starts the state machines (1PPS, F1's edges, the phase
// watch, the rising edges), after they are set up and the channels armed.
TEST_F(Referenz, EinSchreibzugriffStartetBeideZustandsmaschinen) {
  simbus::reset();
  init_dma_pio0();
  simbus::clear_log();
  init_PIO0();
  const auto ctrl = simbus::writes_to(PIO0::CTRL + ALIAS_SET);
  ASSERT_EQ(ctrl, std::vector<uint32_t>{PIO0::CTRL_SM0_ENABLE | PIO0::CTRL_SM1_ENABLE |
                                        PIO0::CTRL_SM2_ENABLE | PIO0::CTRL_SM3_ENABLE});
  EXPECT_TRUE(simbus::writes_to(PIO0::CTRL).empty());
  size_t letzte_einrichtung = 0, start = 0;
  const auto &log = simbus::log();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].write && (log[i].address == DMA::CH1_CTRL_TRIG || log[i].address == PIO0::SM1_EXECCTRL))
      letzte_einrichtung = i;
    if (log[i].write && log[i].address == PIO0::CTRL + ALIAS_SET)
      start = i;
  }
  EXPECT_LT(letzte_einrichtung, start);
}

// Crystal 15 ppm fast, 20 ns rms jitter: locking after 8 pulses, then the
// window's fit is the least-squares fit of its pulses, and the correction
// lies within its uncertainty of the truth; wraps of the 32-bit stamp at 300 MHz
// (every 57 s) change nothing.
TEST_F(Referenz, FitUeberDasFensterBeiBeidenTakten) {
  for (uint32_t takt : {150000000u, 300000000u}) {
    SCOPED_TRACE(takt);
    SetUp();
    SystemCoreClock = takt;
    init_referenz();
    gesehen.clear();
    Pps q(takt, 15.0, 20e-9);
    laufen(q, 1, 1);
    EXPECT_EQ(ref_zustand, REF_RASTET);
    EXPECT_EQ(ref_fenster, 1);
    laufen(q, 2, 7);
    EXPECT_EQ(ref_zustand, REF_RASTET);
    EXPECT_EQ(ref_korrektur_ppb, 0.0);  // nothing applied while locking
    laufen(q, 8, 8);
    EXPECT_EQ(ref_zustand, REF_EINGERASTET);
    EXPECT_EQ(ref_fenster, 8);
    EXPECT_EQ(ref_quelle, REF_QUELLE_PPS);
    EXPECT_NEAR(ref_korrektur_ppb, ls_ppb(fenster(), takt), 1e-4);
    EXPECT_NEAR(ref_korrektur_ppb, 15000.0, 3 * ref_unsicherheit_ppb + 0.5);

    laufen(q, 9, 200);
    EXPECT_EQ(ref_fenster, REF_FENSTER_MAX);  // the window slides
    EXPECT_NEAR(ref_korrektur_ppb, ls_ppb(fenster(), takt), 1e-4);
    const double wahr = (1.0 + 15e-6 - 1.0) * 1e9;
    EXPECT_LT(std::fabs(ref_korrektur_ppb - wahr), 4 * ref_unsicherheit_ppb);
    // 20 ns and the tick grid over 64 s: about 0.15 ppb at 150 MHz
    EXPECT_GT(ref_unsicherheit_ppb, 0.05);
    EXPECT_LT(ref_unsicherheit_ppb, 0.4);
    EXPECT_EQ(ref_verworfen, 0u);
  }
}

// Faulty pulses leave the fit as it is: a run with the fault and the same
// jitter ends within the correction's uncertainty of the clean run, the
// faulty pulses counted as rejected.
TEST_F(Referenz, StoerungenWerdenVerworfen) {
  struct Fall {
    const char *name;
    uint32_t verworfen;
    std::function<bool(int, Pps &, double)> stoerung;
  };
  const std::vector<Fall> faelle = {
      {"missing pulses", 0, [](int s, Pps &, double) { return s % 7 != 3; }},
      {"extra pulse every tenth second", 15,
       [](int s, Pps &q, double t) {
         if (s % 10 == 0)
           pps_auswerten(q.stempel(t + 0.4 * q.ticks_s), static_cast<uint32_t>(s * 1000 + 403));
         return true;
       }},
      {"5 us glitch", 1,
       [](int s, Pps &q, double t) {
         if (s == 77)  // its rising edge; the falling one 5 us later gives no time stamp
           pps_auswerten(q.stempel(t + 0.2 * q.ticks_s), 77203);
         return true;
       }},
      {"2 us late every 13th second", 11,
       [](int s, Pps &q, double t) {
         if (s % 13 == 0) {
           pps_auswerten(q.stempel(t + 2e-6 * q.ticks_s), static_cast<uint32_t>(s * 1000 + 3));
           return false;
         }
         return true;
       }},
      {"late by 10 us, twice", 2, [](int s, Pps &q, double t) {
         if (s == 50 || s == 90) {
           pps_auswerten(q.stempel(t + 10e-6 * q.ticks_s), static_cast<uint32_t>(s * 1000 + 3));
           return false;
         }
         return true;
       }}};
  Pps sauber(150000000, 15.0, 20e-9, 11);
  laufen(sauber, 1, 150);
  const double ppb_sauber = ref_korrektur_ppb;
  const double unsicherheit = ref_unsicherheit_ppb;
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.name);
    SetUp();
    Pps q(150000000, 15.0, 20e-9, 11);
    laufen(q, 1, 150, f.stoerung);
    EXPECT_EQ(ref_zustand, REF_EINGERASTET);
    EXPECT_EQ(ref_verworfen, f.verworfen);
    EXPECT_LE(std::fabs(ref_korrektur_ppb - ppb_sauber), unsicherheit);
  }
}

// The tolerance follows the scatter of the pulses, with 3 us as its outer
// bound: with 1 us rms a pulse 2.5 us off is taken and one 3.5 us off is
// not; with 20 ns rms 0.1 us is taken, 0.5 us and 2 us are not; a clean
// 1PPS on the tick grid still takes 0.1 us.
TEST_F(Referenz, ToleranzFolgtDerStreuung) {
  struct Fall {
    double jitter_s;
    double versatz_s;
    uint32_t verworfen;
  };
  const Fall faelle[] = {{1e-6, 2.5e-6, 0},  {1e-6, -2.5e-6, 0},  {1e-6, 3.5e-6, 1},  {1e-6, -3.5e-6, 1},
                         {20e-9, 0.1e-6, 0}, {20e-9, -0.1e-6, 0}, {20e-9, 0.5e-6, 1}, {20e-9, -2e-6, 1},
                         {0.0, 0.1e-6, 0},   {0.0, -0.1e-6, 0},   {0.0, 0.5e-6, 1}};
  for (const Fall &f : faelle) {
    SCOPED_TRACE(testing::Message() << f.jitter_s << " s rms, off by " << f.versatz_s);
    SetUp();
    Pps q(150000000, -8.0, f.jitter_s);
    laufen(q, 1, 30);
    ASSERT_EQ(ref_zustand, REF_EINGERASTET);
    const uint32_t vorher = ref_verworfen;
    // the pulse's place without its jitter: the offset alone against the line
    pps_auswerten(q.stempel(31 * q.ticks_s + f.versatz_s * q.ticks_s), 31003);
    EXPECT_EQ(ref_verworfen - vorher, f.verworfen);
  }
}

// A 1PPS that gets 15 times noisier is followed: a few pulses at the step
// are rejected, the window goes on filling, and the correction stays within
// its uncertainty of the truth.
TEST_F(Referenz, LauteresPpsWirdVerfolgt) {
  Pps q(150000000, 15.0, 20e-9, 3);
  laufen(q, 1, 60);
  ASSERT_EQ(ref_zustand, REF_EINGERASTET);
  q.sigma *= 15.0;  // 300 ns rms from here on
  for (int s = 61; s <= 200; ++s) {
    laufen(q, s, s);
    EXPECT_EQ(ref_zustand, REF_EINGERASTET) << s;
  }
  EXPECT_LE(ref_verworfen, 6u);
  EXPECT_EQ(ref_fenster, REF_FENSTER_MAX);
  EXPECT_LT(std::fabs(ref_korrektur_ppb - 15000.0), 4 * ref_unsicherheit_ppb);
}

// A 1PPS that jumps for good (a receiver's new phase): after five pulses
// rejected in a row the window starts anew and locks again.
TEST_F(Referenz, PhasensprungStartetFensterNeu) {
  Pps q(150000000, 15.0, 20e-9);
  laufen(q, 1, 30);
  ASSERT_EQ(ref_zustand, REF_EINGERASTET);
  q.x0 -= 3750;  // 100 us later from now on
  laufen(q, 31, 34);
  EXPECT_EQ(ref_verworfen, 4u);
  EXPECT_EQ(ref_zustand, REF_EINGERASTET);
  laufen(q, 35, 35);
  EXPECT_EQ(ref_zustand, REF_RASTET);
  EXPECT_EQ(ref_fenster, 1);
  EXPECT_NE(ref_korrektur_ppb, 0.0);  // the last correction is held meanwhile
  laufen(q, 36, 42);
  EXPECT_EQ(ref_zustand, REF_EINGERASTET);
  EXPECT_NEAR(ref_korrektur_ppb, 15000.0, 3 * ref_unsicherheit_ppb + 0.5);
}

// The first pulse is a glitch: the second, not whole seconds after it,
// becomes the anchor instead.
TEST_F(Referenz, FalscherAnkerWirdErsetzt) {
  Pps q(150000000, 15.0, 20e-9);
  pps_auswerten(q.stempel(q.ticks(0.37)), 370);
  laufen(q, 1, 7);
  EXPECT_EQ(ref_zustand, REF_RASTET);
  EXPECT_EQ(ref_fenster, 7);
  laufen(q, 8, 8);
  EXPECT_EQ(ref_zustand, REF_EINGERASTET);
}

// Beyond +-200 ppm the correction is refused and never applied; 199 ppm is
// taken.
TEST_F(Referenz, UeberZweihundertPpmVerweigert) {
  for (auto [ppm, angewandt] : {std::pair{250.0, false}, {-250.0, false}, {199.0, true}, {-199.0, true}}) {
    SCOPED_TRACE(ppm);
    SetUp();
    Pps q(150000000, ppm, 20e-9);
    laufen(q, 1, 40);
    EXPECT_EQ(ref_korrektur_ppb != 0.0, angewandt);
    EXPECT_EQ(ref_fehler, angewandt ? 0 : 1);
    EXPECT_EQ(ref_zustand, angewandt ? REF_EINGERASTET : REF_RASTET);
    F1_ergebnis = 1000.0;
    referenz_anwenden();
    if (angewandt)
      EXPECT_NEAR(F1_ergebnis, 1000.0 * (1.0 + ppm * 1e-6), 1e-6);
    else
      EXPECT_EQ(F1_ergebnis, 1000.0);
  }
}

// Through the DMA channel: a changed count is read in a pause of channel 1;
// the 1PPS going away holds the correction; its return within the window
// goes on with it, a return after a long gap starts the window anew.
TEST_F(Referenz, KanalVerlustUndRueckkehr) {
  uint32_t rest = 0xFFFFFFFF;
  simbus::on_read(DMA::CH1_TRANS_COUNT, [&rest](uint32_t) { return rest; });
  Pps q(150000000, 15.0, 20e-9);
  const auto puls = [&](double t) {
    PPS_time_stamp = q.stempel(q.ticks(t));
    --rest;
    ms_takte = static_cast<uint32_t>(t * 1000 + 2);
    simbus::clear_log();
    referenz_bearbeiten();
  };
  for (int s = 1; s <= 20; ++s)
    puls(s);
  ASSERT_EQ(ref_zustand, REF_EINGERASTET);
  const auto &log = simbus::log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[1].address, DMA::CH1_CTRL_TRIG + ALIAS_CLR);
  EXPECT_EQ(log[2].address, DMA::CH1_TRANS_COUNT);
  EXPECT_EQ(log[3].address, DMA::CH1_CTRL_TRIG + ALIAS_SET);
  // no new count: one read, nothing else on the bus
  simbus::clear_log();
  referenz_bearbeiten();
  EXPECT_EQ(simbus::log().size(), 1u);

  const double gehalten = ref_korrektur_ppb;
  ms_takte = 23002;
  referenz_bearbeiten();
  EXPECT_EQ(ref_zustand, REF_EINGERASTET);  // 3 s: not yet gone
  ms_takte = 23003;
  referenz_bearbeiten();
  EXPECT_EQ(ref_zustand, REF_KEIN_PPS);
  EXPECT_NE(ref_korrektur_ppb, 0.0);
  EXPECT_EQ(ref_korrektur_ppb, gehalten);
  puls(45);  // back after 25 s: the window goes on
  EXPECT_EQ(ref_zustand, REF_EINGERASTET);
  EXPECT_EQ(ref_fenster, 21);
  EXPECT_NEAR(ref_korrektur_ppb, gehalten, 3 * ref_unsicherheit_ppb);
  const double zuletzt = ref_korrektur_ppb;
  ms_takte = 100000;
  referenz_bearbeiten();
  puls(100);  // back after 55 s: anew
  EXPECT_EQ(ref_zustand, REF_RASTET);
  EXPECT_EQ(ref_fenster, 1);
  EXPECT_EQ(ref_korrektur_ppb, zuletzt);
}

// A correction from the 1PPS in use never moves by more than its
// uncertainty from one pulse to the next: here the crystal has moved by
// 40 ppb during a 30 s pause (the phase stays inside 3 us, 1.2 us off the
// line at the return: far outside the scatter, so the first pulses back are
// rejected until their distances set the scatter), so the window's fit
// jumps on the return; the correction follows in steps, its uncertainty
// widened by the distance still to go, and ends on the fit.
TEST_F(Referenz, SchrittHoechstensUnsicherheit) {
  Pps q(150000000, 15.0, 20e-9, 3);
  laufen(q, 1, 100);
  ASSERT_EQ(ref_zustand, REF_EINGERASTET);
  const double vorher = ref_korrektur_ppb;
  const double neu_ticks = 150000000 / 4.0 * (1.0 + 15.04e-6);
  q.x0 += static_cast<uint32_t>(std::lround(100.5 * (neu_ticks - q.ticks_s)));  // no phase step at the change
  q.ticks_s = neu_ticks;
  double ppb = ref_korrektur_ppb;
  double u = ref_unsicherheit_ppb;
  double groesster = 0.0;
  bool begrenzt = false;
  for (int s = 131; s <= 260; ++s) {
    laufen(q, s, s);
    ASSERT_EQ(ref_zustand, REF_EINGERASTET) << s;
    const double schritt = std::fabs(ref_korrektur_ppb - ppb);
    EXPECT_LE(schritt, u) << s;
    groesster = std::max(groesster, schritt / u);
    begrenzt |= std::fabs(ref_korrektur_ppb - ls_ppb(fenster(), 150000000)) > 1e-4;
    ppb = ref_korrektur_ppb;
    u = ref_unsicherheit_ppb;
  }
  EXPECT_TRUE(begrenzt) << "the return moved the fit by more than one uncertainty";
  EXPECT_GT(groesster, 0.999);
  EXPECT_GE(ref_verworfen, 1u);
  EXPECT_LE(ref_verworfen, 5u);
  EXPECT_NEAR(ref_korrektur_ppb, ls_ppb(fenster(), 150000000), 1e-4) << "back on the fit";
  EXPECT_NEAR(ref_korrektur_ppb - vorher, 40.0, 4 * ref_unsicherheit_ppb + 0.5);
  EXPECT_LT(ref_unsicherheit_ppb, 0.4);
}

// With the trim potentiometer's correction in the results, the 1PPS one is
// measured on top of it: the product is the true tick rate.
TEST_F(Referenz, ZusaetzlichZumPotentiometer) {
  f_ref_korrektur = 150000000 * 5e-6;  // trim +5 ppm
  Pps q(150000000, 15.0, 0.0);
  laufen(q, 1, 70);
  EXPECT_NEAR(ref_korrektur_ppb, ((1.0 + 15e-6) / (1.0 + 5e-6) - 1.0) * 1e9, 0.2);
}

// Calibration: the mean of the next N results taken as the known frequency.
TEST_F(Referenz, KalibrierungGegenBekannteFrequenz) {
  EXPECT_EQ(referenz_kalibrieren(10e6, 4), REF_KEIN_SIGNAL);  // no result yet
  F1_ergebnis = 9999850.0;
  F1_ergebnis_gueltig = 1;
  ASSERT_EQ(referenz_kalibrieren(10e6, 4), REF_OK);
  const double werte[] = {9999850.1, 9999849.9, 9999850.2, 9999849.8};
  for (double w : werte) {
    F1_ergebnis = w;
    referenz_anwenden();
    if (ref_kal_rest != 0) {
      EXPECT_EQ(F1_ergebnis, w);  // not corrected until done
    }
  }
  EXPECT_EQ(ref_kal_rest, 0u);
  EXPECT_EQ(ref_quelle, REF_QUELLE_KALIBRIERT);
  EXPECT_NEAR(ref_korrektur_ppb, (10e6 / 9999850.0 - 1.0) * 1e9, 1e-6);
  // the mean's uncertainty from the scatter: s = sqrt(0.1 / 3) Hz, / sqrt(4)
  EXPECT_NEAR(ref_unsicherheit_ppb, std::sqrt(0.1 / 3) / 2 / 9999850.0 * 1e9, 1e-6);
  F1_ergebnis = 9999850.0;
  referenz_anwenden();
  EXPECT_NEAR(F1_ergebnis, 10e6, 1e-6);

  // a mean more than 200 ppm off is refused, the last correction stays
  const double vorher = ref_korrektur_ppb;
  ASSERT_EQ(referenz_kalibrieren(10e6, 1), REF_OK);
  F1_ergebnis = 9997000.0;
  referenz_anwenden();
  EXPECT_EQ(ref_fehler, 1);
  EXPECT_EQ(ref_korrektur_ppb, vorher);

  EXPECT_EQ(ref_kal_ausgang, KAL_BEREICH);
  EXPECT_EQ(befehle_fehler_anzahl(), 1u) << "-222 queued";

  EXPECT_EQ(referenz_kalibrieren(0.0, 10), REF_AUSSER_BEREICH);
  EXPECT_EQ(referenz_kalibrieren(std::numeric_limits<double>::quiet_NaN(), 10), REF_AUSSER_BEREICH);
  EXPECT_EQ(referenz_kalibrieren(std::numeric_limits<double>::infinity(), 10), REF_AUSSER_BEREICH);
  EXPECT_EQ(referenz_kalibrieren(10e6, 0), REF_AUSSER_BEREICH);
}

TEST_F(Referenz, KorrekturVonHandUndGrenzen) {
  for (auto [ppb, gilt] : {std::pair{200000.0, true},
                           {-200000.0, true},
                           {200000.1, false},
                           {-200000.1, false},
                           {std::numeric_limits<double>::quiet_NaN(), false},
                           {std::numeric_limits<double>::infinity(), false},
                           {-3.5, true}}) {
    SCOPED_TRACE(ppb);
    const double vorher = ref_korrektur_ppb;
    EXPECT_EQ(referenz_setzen_ppb(ppb), gilt ? REF_OK : REF_AUSSER_BEREICH);
    EXPECT_EQ(ref_korrektur_ppb, gilt ? ppb : vorher);
  }
  EXPECT_EQ(ref_quelle, REF_QUELLE_GESETZT);
  ASSERT_EQ(referenz_setzen_ppb(0.0), REF_OK);  // off: results as without any correction
  EXPECT_EQ(ref_korrektur_ppb, 0.0);
  F1_ergebnis = 0.1 + 0.2;
  referenz_anwenden();
  EXPECT_EQ(F1_ergebnis, 0.1 + 0.2);

  // while the 1PPS is locked it decides: hand values and calibrations refused
  Pps q(150000000, 15.0, 20e-9);
  laufen(q, 1, 10);
  EXPECT_EQ(referenz_setzen_ppb(10.0), REF_PPS_GERASTET);
  EXPECT_EQ(referenz_kalibrieren(10e6, 10), REF_PPS_GERASTET);
}

TEST_F(Referenz, GespeicherteKorrekturBeimStart) {
  for (auto [ppb, aktiv] : {std::pair{1234.5, 1}, {-200000.0, 1}, {250000.0, 0}, {0.0, 0}}) {
    SCOPED_TRACE(ppb);
    ref_korrektur_ppb = ppb;
    init_referenz();
    EXPECT_EQ(ref_korrektur_ppb, aktiv ? ppb : 0.0);
    EXPECT_EQ(ref_fehler, ppb > 200000.0 ? 1 : 0);
    EXPECT_EQ(ref_quelle, aktiv ? REF_QUELLE_GESPEICHERT : REF_QUELLE_KEINE);
    F1_ergebnis = 1e6;
    referenz_anwenden();
    EXPECT_EQ(F1_ergebnis, aktiv ? 1e6 * (1.0 + ppb * 1e-9) : 1e6);
  }
}

// Lines 3 and 4 of a 20x4 display: written only while there is something to
// show, and only when their text changes; a 16x2 display never.
TEST_F(Referenz, AnzeigeZeilenDreiUndVier) {
  lcdfake::anschliessen(true);
  lcd_breite = 20;
  init_zeilen_breite(20);
  referenz_anzeigen();
  EXPECT_TRUE(lcdfake::transfers().empty());

  ASSERT_EQ(referenz_setzen_ppb(-1234.56), REF_OK);
  referenz_anzeigen();
  std::string text;
  for (const auto &t : lcdfake::transfers())
    if (t.art == 'd')
      text += static_cast<char>(t.wert);
  EXPECT_EQ(text, "Korr. -1234.6 ppb   gesetzt             ");
  std::vector<uint8_t> befehle;
  for (const auto &t : lcdfake::transfers())
    if (t.art == 'c')
      befehle.push_back(t.wert);
  EXPECT_EQ(befehle, (std::vector<uint8_t>{0x94, 0xD4}));  // lines 3 and 4, column 0
  const size_t n = lcdfake::transfers().size();
  referenz_anzeigen();
  EXPECT_EQ(lcdfake::transfers().size(), n);  // unchanged: nothing sent

  ASSERT_EQ(referenz_setzen_ppb(0.0), REF_OK);
  referenz_anzeigen();  // nothing left to show: blanked once
  text.clear();
  for (size_t i = n; i < lcdfake::transfers().size(); ++i)
    if (lcdfake::transfers()[i].art == 'd')
      text += static_cast<char>(lcdfake::transfers()[i].wert);
  EXPECT_EQ(text, std::string(40, ' '));

  simbus::reset();
  lcdfake::anschliessen(true);
  init_zeilen_breite(16);
  ASSERT_EQ(referenz_setzen_ppb(5.0), REF_OK);
  referenz_anzeigen();
  EXPECT_TRUE(lcdfake::transfers().empty());
}

}  // namespace
