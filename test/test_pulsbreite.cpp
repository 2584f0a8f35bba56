// Both edges of F1: the rising-edge machine's set-up, the pairs the gate
// tick takes, and pulse width and duty cycle of a gate from them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "f_zaehler.h"
#include "haupt.h"
#include "messfunktion.h"
#include "pulsbreite.h"
#include "reg_zugriff.h"
#include "rp2040.h"
#include "sim_bus.h"

namespace {

breiten_tor tor_aus(const std::vector<uint32_t> &hoch, const std::vector<uint32_t> &tief) {
  breiten_tor t{};
  for (uint32_t b : hoch) {
    breite_nehmen(t.hoch, b);
  }
  for (uint32_t b : tief) {
    breite_nehmen(t.tief, b);
  }
  return t;
}

// Mean of the gate's own phases; the other kind through the period; the
// duty cycle from every pair. Uncertainty: the standard error of the mean,
// each width with its quantisation (1/6 tick^2) besides its scatter.
TEST(Pulsbreite, MittelUndUnsicherheit) {
  const struct {
    const char *name;
    std::vector<uint32_t> hoch, tief;
    double periode;
    mess_funktion_nr f;
    double wert, u;
  } faelle[] = {
      // variance of {100, 101, 99, 100}: 2/3; (2/3 + 1/6) / 4
      {"high phases",
       {100, 101, 99, 100},
       {},
       250.0,
       MF_PULSBREITE,
       100.0,
       std::sqrt((2.0 / 3 + 1.0 / 6) / 4)},
      {"negative width through the period",
       {100, 101, 99, 100},
       {},
       250.0,
       MF_PAUSENBREITE,
       150.0,
       std::sqrt((2.0 / 3 + 1.0 / 6) / 4)},
      {"negative width of its own phases",
       {100},
       {148, 152},
       250.0,
       MF_PAUSENBREITE,
       150.0,
       std::sqrt((8.0 + 1.0 / 6) / 2)},
      // (100/250 + 2 (1 - 150/250)) / 3, sqrt(3/6) / 3 / 250
      {"duty cycle of both kinds", {100}, {150, 150}, 250.0, MF_TASTGRAD, 0.4, std::sqrt(0.5) / 750.0},
      {"a single pulse", {37}, {}, 80.0, MF_PULSBREITE, 37.0, std::sqrt(1.0 / 6)},
      // widths near 2^31 ticks: the offsets keep every digit
      {"long phases",
       {2000000000u, 2000000002u},
       {},
       4e9,
       MF_PULSBREITE,
       2000000001.0,
       std::sqrt((2.0 + 1.0 / 6) / 2)},
  };
  for (const auto &f : faelle) {
    breiten_wert w{};
    ASSERT_TRUE(breiten_auswerten(tor_aus(f.hoch, f.tief), f.f, f.periode, 1.0, &w)) << f.name;
    EXPECT_NEAR(w.wert, f.wert, 1e-9 * f.wert) << f.name;
    EXPECT_NEAR(w.unsicherheit, f.u, 1e-9 * f.u) << f.name;
  }
  breiten_wert w{};
  EXPECT_FALSE(breiten_auswerten(tor_aus({}, {}), MF_PULSBREITE, 250.0, 1.0, &w)) << "no pair: no value";
  ASSERT_TRUE(breiten_auswerten(tor_aus({375}, {}), MF_PULSBREITE, 1000.0, 37.5e6, &w));
  EXPECT_DOUBLE_EQ(w.wert, 1e-5) << "capture ticks to seconds";
}

// The gate tick's pairs, fed with edges as the two channels leave them:
// stamps counting down, counts counting down from 2^32 - 1.
class Paare : public ::testing::Test {
 protected:
  uint32_t fall_zahl = 0xFFFFFFFFu;
  uint32_t steig_zahl = 0xFFFFFFFFu;
  void SetUp() override {
    simbus::reset();
    init_steigend();
    steigend_schalten(true);
    F1_time_stamp = 0;
    F1_steigend_stempel = 0;
    setzen();
    SystemCoreClock = 4;  // one capture tick per second: values in ticks
  }
  void setzen() {
    simbus::reg(DMA::CH0_AL1_TRANS_COUNT_TRIG) = fall_zahl;
    simbus::reg(DMA::ch_al1_trans_count_trig(2)) = steig_zahl;
  }
  void steigt(uint32_t x) {
    F1_steigend_stempel = x;
    steig_zahl--;
    setzen();
  }
  void faellt(uint32_t x) {
    F1_time_stamp = x;
    fall_zahl--;
    setzen();
  }
  double wert(mess_funktion_nr f, double periode) {
    messergebnis e{};
    e.funktion = f;
    EXPECT_TRUE(pulsbreite_auswerten(e, periode));
    return e.wert;
  }
};

TEST_F(Paare, AufeinanderfolgendeFlankenGepaart) {
  steigt(1000);
  pulsbreite_torimpuls();  // the first pair after the start: only noted
  faellt(990);
  pulsbreite_torimpuls();  // its difference differs from the first's: noted again
  steigt(980);
  pulsbreite_torimpuls();  // low phase of 10: the same difference twice, taken
  faellt(975);
  pulsbreite_torimpuls();  // high phase of 5
  pulsbreite_torimpuls();  // nothing new: no second pair of the same edges
  // a fall still in its FIFO: two rises landed after the last fall landed
  steigt(965);
  steigt(955);
  pulsbreite_torimpuls();  // 975 -> 955 would read as a low phase of 20: left out
  faellt(950);
  pulsbreite_torimpuls();  // the new difference seen twice: taken (high 5)
  messergebnis e{};
  e.funktion = MF_TASTGRAD;
  ASSERT_TRUE(pulsbreite_auswerten(e, 15.0));
  EXPECT_NEAR(e.wert, (2 * (5.0 / 15) + (1 - 10.0 / 15)) / 3, 1e-12) << "high 5, 5 and low 10";
  messergebnis leer{};
  leer.funktion = MF_PULSBREITE;
  EXPECT_FALSE(pulsbreite_auswerten(leer, 15.0)) << "the gate's pairs were taken";
}

TEST_F(Paare, KanaeleNurKurzAngehalten) {
  steigt(1000);
  faellt(990);
  pulsbreite_torimpuls();
  steigt(985);
  faellt(975);
  pulsbreite_torimpuls();
  steigt(965);
  simbus::clear_log();
  pulsbreite_torimpuls();
  for (const auto &a : simbus::log()) {
    if (a.write &&
        (a.address == DMA::CH0_CTRL_TRIG + ALIAS_CLR || a.address == DMA::ch_ctrl_trig(2) + ALIAS_CLR ||
         a.address == DMA::CH0_CTRL_TRIG + ALIAS_SET || a.address == DMA::ch_ctrl_trig(2) + ALIAS_SET)) {
      EXPECT_TRUE(a.gesperrt) << "channels held with interrupts masked";
    }
  }
  EXPECT_EQ(simbus::writes_to(DMA::ch_ctrl_trig(2) + ALIAS_SET), std::vector<uint32_t>{DMA::CTRL_EN});
  EXPECT_DOUBLE_EQ(wert(MF_PULSBREITE, 25.0), 10.0) << "the high phase 985 -> 975";
}

// The rising-edge machine counts from start-up and tests its pin only while
// a function needs it; a restart with such a function switches it on.
TEST(Steigend, AufbauUndSchalter) {
  simbus::reset();
  mess_funktion = MF_FREQUENZ;
  F1_messung(1);
  F1_messung(0);
  EXPECT_EQ(simbus::reg(PIO0::sm_execctrl(3)), 0x2015A00u);
  EXPECT_EQ(simbus::writes_to(PIO0::sm_instr(3)), std::vector<uint32_t>{0x0015});
  const uint32_t programm[] = {0x4020, 0x0053, 0x00D6, 0x0015, 0x0254, 0x0112};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(simbus::reg(PIO0::instr_mem(17 + i)), programm[i]) << i;
  }
  EXPECT_EQ(simbus::reg(DMA::ch_read_addr(2)), PIO0::RXF3);
  EXPECT_EQ(simbus::reg(DMA::ch_write_addr(2)), bus_adresse(&F1_steigend_stempel));
  EXPECT_EQ(simbus::writes_to(DMA::ch_ctrl_trig(2)), std::vector<uint32_t>{0x39009});
  mess_funktion = MF_TASTGRAD;
  funktion_anwenden();
  EXPECT_EQ(simbus::reg(PIO0::instr_mem(20)), 0x00D1u) << "the test of the pin in";
  mess_funktion = MF_PERIODE;
  funktion_anwenden();
  EXPECT_EQ(simbus::reg(PIO0::instr_mem(20)), 0x0015u) << "and out again";
}

}  // namespace
