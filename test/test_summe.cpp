// Totalize: the 64-bit count from the channel's 32-bit transfer count, timed
// gates that share no edge, losses marking the gates they may belong to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "messfunktion.h"
#include "rp2040.h"
#include "sim_bus.h"
#include "summe.h"

namespace {

TEST(Summe, VierundsechzigBitUeberDenUmlaufDerZahl) {
  const struct {
    uint64_t summe;
    uint32_t vorher, jetzt;
    uint64_t erwartet;
  } faelle[] = {
      {0, 0xFFFFFFFFu, 0xFFFFFFF0u, 15},
      {0xFFFFFFF8ull, 5u, 0xFFFFFFFBu, 0x100000002ull},  // the count passes 0 (10 edges), the sum 2^32
      {0x123456789ull, 7u, 7u, 0x123456789ull},
  };
  for (const auto &f : faelle) {
    EXPECT_EQ(summe_fortschreiben(f.summe, f.vorher, f.jetzt), f.erwartet);
  }
}

// The gate tick against a channel count the test moves, timed gates of 3
// ticks: every edge in one gate, a phase watch flag in a gate and the next.
class Zeitgesteuert : public ::testing::Test {
 protected:
  uint32_t zahl = 0xFFFFFFFFu;
  void SetUp() override {
    simbus::reset();
    simbus::reg(DMA::CH0_AL1_TRANS_COUNT_TRIG) = zahl;
    F1_nachladungen = 0;
    summe_torzeit = 3;
    mess_funktion = MF_SUMME_ZEIT;
    F1_neu_starten();
  }
  void kanten(uint32_t n) {
    zahl -= n;
    simbus::reg(DMA::CH0_AL1_TRANS_COUNT_TRIG) = zahl;
  }
  // one gate tick, then one pass of the main loop: the result, if one came
  bool takt(double *wert) {
    const uint32_t vorher = F1_ergebnis_nr;
    summe_torimpuls();
    summe_durchlauf();
    *wert = F1_letztes_ergebnis.wert;
    return F1_ergebnis_nr != vorher;
  }
};

TEST_F(Zeitgesteuert, JedeFlankeInEinemTor) {
  double w = 0;
  kanten(5);
  EXPECT_FALSE(takt(&w));
  kanten(7);
  EXPECT_FALSE(takt(&w));
  kanten(1);
  ASSERT_TRUE(takt(&w));
  EXPECT_EQ(w, 13.0);
  kanten(2);  // the next gate starts where this one ended
  EXPECT_FALSE(takt(&w));
  EXPECT_FALSE(takt(&w));
  ASSERT_TRUE(takt(&w));
  EXPECT_EQ(w, 2.0);
  EXPECT_EQ(F1_letztes_ergebnis.funktion, MF_SUMME_ZEIT);
}

TEST_F(Zeitgesteuert, VerlustMarkiertDiesesUndDasNaechsteTor) {
  double w = 0;
  kanten(4);
  EXPECT_FALSE(takt(&w));
  EXPECT_FALSE(takt(&w));
  simbus::reg(PIO0::IRQ) = 1;  // the phase watch saw a short phase
  kanten(4);
  ASSERT_TRUE(takt(&w));
  EXPECT_TRUE(F1_letztes_ergebnis.ueberlauf);
  EXPECT_TRUE(std::isinf(w));
  EXPECT_EQ(simbus::writes_to(PIO0::IRQ), std::vector<uint32_t>{1}) << "the flag cleared";
  for (int i = 0; i < 3; i++) {
    kanten(1);
    takt(&w);
  }
  EXPECT_TRUE(F1_letztes_ergebnis.ueberlauf) << "it may belong to the next gate";
  for (int i = 0; i < 3; i++) {
    kanten(1);
    takt(&w);
  }
  EXPECT_FALSE(F1_letztes_ergebnis.ueberlauf);
  EXPECT_EQ(w, 3.0);
}

// Continuous: a result every gate; STOP holds the count, STARt begins at
// zero; both refused for other functions.
TEST(Summe, StartUndStopp) {
  simbus::reset();
  uint32_t zahl = 1000;
  simbus::reg(DMA::CH0_AL1_TRANS_COUNT_TRIG) = zahl;
  F1_messzeit = 2;
  mess_funktion = MF_SUMME;
  F1_neu_starten();
  auto schritt = [&](uint32_t n) {
    zahl -= n;
    simbus::reg(DMA::CH0_AL1_TRANS_COUNT_TRIG) = zahl;
    summe_torimpuls();
    F1_mess_dauer = F1_mess_dauer + 1;
    summe_durchlauf();
  };
  schritt(10);
  schritt(20);
  EXPECT_EQ(F1_letztes_ergebnis.wert, 30.0);
  zahl -= 5;  // edges after the last tick, before STOP
  simbus::reg(DMA::CH0_AL1_TRANS_COUNT_TRIG) = zahl;
  befehle_zeile("TOT:STOP");
  schritt(100);
  schritt(100);
  EXPECT_EQ(F1_letztes_ergebnis.wert, 35.0) << "held at STOP";
  befehle_zeile("SENS:TOT:STAR");
  schritt(1);
  schritt(2);
  EXPECT_EQ(F1_letztes_ergebnis.wert, 3.0);
  EXPECT_EQ(befehle_fehler_anzahl(), 0u);
  mess_funktion = MF_FREQUENZ;
  F1_neu_starten();
  befehle_zeile("TOT:STOP");
  EXPECT_EQ(befehle_fehler_anzahl(), 1u) << "-221 without a continuous count";
}

}  // namespace
