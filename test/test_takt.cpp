// Clock set-up, board straps and the millisecond timer on the simulated bus.
#include <gtest/gtest.h>

#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "rp2040.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

struct StrapFall {
  bool tief_10mhz;
  bool tief_turbo;
  uint32_t f_xtal, fbdiv, prim, system_clock, tick;
};

class Takt : public ::testing::TestWithParam<StrapFall> {
 protected:
  void SetUp() override {
    simbus::reset();
    SystemCoreClock = 150000000;
    F_xtal = 12000000;
    const StrapFall fall = GetParam();
    // a strap reads low only while tied low; open pins read high through their pull-up
    simbus::on_read(SIO::GPIO_IN, [fall](uint32_t) {
      uint32_t pegel = 0xFFFFFFFF;
      if (fall.tief_10mhz)
        pegel &= ~(1u << 14);
      if (fall.tief_turbo)
        pegel &= ~(1u << 15);
      return pegel;
    });
  }
};

TEST_P(Takt, StrapsWaehlenQuarzUndSystemtakt) {
  const StrapFall fall = GetParam();
  init_clock();
  teste_10MHz();
  teste_turbo();
  init_timer();
  EXPECT_EQ(F_xtal, fall.f_xtal);
  EXPECT_EQ(SystemCoreClock, fall.system_clock);
  EXPECT_EQ(simbus::reg(PLL_SYS::FBDIV_INT), fall.fbdiv);
  EXPECT_EQ(simbus::reg(PLL_SYS::PRIM), fall.prim);
  EXPECT_EQ(simbus::reg(WATCHDOG::TICK), fall.tick);
  // the PLL is locked again (LOCK read) after every change of FBDIV or power
  // before clk_sys is put on it or its post dividers are powered
  bool ungesperrt = false;
  for (const auto &z : simbus::log()) {
    const uint32_t basis = z.address & ~0x3000u;
    if (z.write && (basis == PLL_SYS::FBDIV_INT || basis == PLL_SYS::PWR) &&
        !(basis == PLL_SYS::PWR && z.value == PLL_SYS::PWR_POSTDIVPD)) {
      ungesperrt = true;
    } else if (!z.write && z.address == PLL_SYS::CS && (z.value & PLL_SYS::CS_LOCK) != 0) {
      ungesperrt = false;
    } else if (z.write && ungesperrt) {
      const bool sys_auf_pll = basis == CLOCKS::CLK_SYS_CTRL && (z.value & CLOCKS::CLK_SYS_SRC_AUX) != 0 &&
                               (z.address & 0x3000u) != ALIAS_CLR;
      EXPECT_FALSE(sys_auf_pll) << "clk_sys onto the PLL before it locked";
      EXPECT_FALSE(basis == PLL_SYS::PWR) << "post dividers powered before the lock";
    }
  }
  EXPECT_FALSE(ungesperrt);
  // common to all: 1.30 V, crystal on, PLL powered with its post dividers,
  // clk_sys on the PLL, clk_peri on clk_sys, clk_adc on the crystal
  EXPECT_EQ(simbus::reg(VREG_AND_CHIP_RESET::VREG), 0xF1u);
  EXPECT_EQ(simbus::reg(XOSC::CTRL), 0xFABAA0u);
  EXPECT_EQ(simbus::reg(XOSC::STARTUP), 100u);
  EXPECT_EQ(simbus::reg(PLL_SYS::PWR), 0x04u);  // only DSMPD left set
  EXPECT_EQ(simbus::reg(CLOCKS::CLK_REF_CTRL), 2u);
  EXPECT_EQ(simbus::reg(CLOCKS::CLK_SYS_CTRL), 1u);
  EXPECT_EQ(simbus::reg(CLOCKS::CLK_PERI_CTRL), 0x800u);
  EXPECT_EQ(simbus::reg(CLOCKS::CLK_ADC_CTRL), 0x860u);
  EXPECT_EQ(
      simbus::reg(RESETS::RESET) & (RESETS::PLL_SYS | RESETS::IO_BANK0 | RESETS::PADS_BANK0 | RESETS::TIMER),
      0u);
  // both strap pins keep their pull-up, pull-down off
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(14)), 0x5Au);
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(15)), 0x5Au);
}

INSTANTIATE_TEST_SUITE_P(VierKombinationen, Takt,
                         ::testing::Values(StrapFall{false, false, 12000000, 125, 0x52000, 150000000, 0x20C},
                                           StrapFall{true, false, 10000000, 150, 0x52000, 150000000, 0x20A},
                                           StrapFall{false, true, 12000000, 125, 0x51000, 300000000, 0x20C},
                                           StrapFall{true, true, 10000000, 150, 0x51000, 300000000, 0x20A}));

TEST(Timer, StartetBeiNullUndAlarmNach1000us) {
  simbus::reset();
  uint32_t zeit = 0;
  simbus::on_read(TIMER::TIMELR, [&zeit](uint32_t) { return zeit; });
  simbus::reg(NVIC::ipr(0)) = 0x11223344;  // other priority bytes must survive
  init_timer();
  EXPECT_EQ(simbus::writes_to(TIMER::TIMELW), std::vector<uint32_t>{0});
  EXPECT_EQ(simbus::writes_to(TIMER::TIMEHW), std::vector<uint32_t>{0});
  // the low word is written before the high word, which applies both
  const auto &log = simbus::log();
  size_t low = 0, high = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].write && log[i].address == TIMER::TIMELW)
      low = i;
    if (log[i].write && log[i].address == TIMER::TIMEHW)
      high = i;
  }
  EXPECT_LT(low, high);
  EXPECT_EQ(simbus::reg(TIMER::ALARM0), 1000u);
  EXPECT_EQ(simbus::reg(TIMER::INTE), 1u);
  EXPECT_EQ(simbus::reg(NVIC::ISER), 1u);
  EXPECT_EQ(simbus::reg(NVIC::ipr(0)), 0x112233C0u);

  // the handler clears its source, re-arms from the time it reads, sets the flag
  adc_flag = 0;
  zeit = 0xFFFFFE00;  // across the 32-bit wrap
  simbus::clear_log();
  TIMER_IRQ_0_IRQHandler();
  EXPECT_EQ(simbus::writes_to(TIMER::INTR), std::vector<uint32_t>{1});
  EXPECT_EQ(simbus::reg(TIMER::ALARM0), 0xFFFFFE00u + 1000u);
  EXPECT_EQ(adc_flag, 1);
  EXPECT_TRUE(simbus::log().front().write && simbus::log().front().address == TIMER::INTR);
}

}  // namespace

namespace {

// The watchdog restarts every domain but the oscillators, loaded for 3 s at
// two counts per tick, and only then enabled; a feed reloads it.
TEST(Watchdog, AuswahlLadenDannFreigeben) {
  simbus::reset();
  init_watchdog();
  const auto &log = simbus::log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].write && log[0].address == PSM::WDSEL && log[0].value == 0x1FFFCu);
  EXPECT_TRUE(log[1].write && log[1].address == WATCHDOG::LOAD && log[1].value == 6000000u);
  EXPECT_TRUE(log[2].write && log[2].address == WATCHDOG::CTRL + ALIAS_SET && log[2].value == 1u << 30);
  simbus::clear_log();
  watchdog_fuettern();
  EXPECT_EQ(simbus::writes_to(WATCHDOG::LOAD), std::vector<uint32_t>{6000000u});
}

}  // namespace
