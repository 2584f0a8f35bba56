// Reference trim: presence test and filter, with a potentiometer model on
// the simulated ADC. teste_abgleich keeps its state in function statics from
// the first call on, so every scenario runs in a child process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "rp2040.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

constexpr int KEIN_POTI = -1;

struct Ergebnis {
  bool vorhanden_erkannt;  // the trim reacted to a set flag
  uint8_t adc_flag_danach;
  double korrektur_erste;  // after the first update
  double korrektur_ende;   // after all updates
  uint32_t pad_danach;
};

// The ADC reading: the wiper if a potentiometer is fitted, else what the pad's
// pull makes of an open pin.
void adc_modell(int poti) {
  simbus::on_read(ADC::RESULT, [poti](uint32_t) -> uint32_t {
    if (poti != KEIN_POTI)
      return static_cast<uint32_t>(poti);
    const uint32_t pad = simbus::reg(PADS_BANK0::gpio(26));
    if (pad & PADS_BANK0::PUE)
      return 4093;
    if (pad & PADS_BANK0::PDE)
      return 3;
    return 2100;  // floating
  });
}

Ergebnis szenario(int poti, uint32_t system_clock, int updates) {
  simbus::reset();
  SystemCoreClock = system_clock;
  adc_modell(poti);
  init_adc0();
  Ergebnis e{};
  adc_flag = 1;
  teste_abgleich();
  e.vorhanden_erkannt = adc_flag == 0;
  e.korrektur_erste = f_ref_korrektur;
  for (int i = 1; i < updates; ++i) {
    adc_flag = 1;
    teste_abgleich();
  }
  e.adc_flag_danach = adc_flag;
  e.korrektur_ende = f_ref_korrektur;
  e.pad_danach = simbus::reg(PADS_BANK0::gpio(26));
  return e;
}

Ergebnis im_kindprozess(const std::function<Ergebnis()> &fn) {
  int rohr[2];
  EXPECT_EQ(pipe(rohr), 0);
  const pid_t kind = fork();
  if (kind == 0) {
    const Ergebnis e = fn();
    const ssize_t n = write(rohr[1], &e, sizeof e);
    _exit(n == sizeof e ? 0 : 1);
  }
  Ergebnis e{};
  EXPECT_EQ(read(rohr[0], &e, sizeof e), static_cast<ssize_t>(sizeof e));
  int status = 0;
  waitpid(kind, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(rohr[0]);
  close(rohr[1]);
  return e;
}

TEST(Abgleich, AdcEinrichtung) {
  simbus::reset();
  init_adc0();
  EXPECT_EQ(simbus::reg(ADC::CS), 0x9u);
  EXPECT_EQ(simbus::writes_to(PADS_BANK0::gpio(26)), std::vector<uint32_t>{0x80});
  EXPECT_EQ(simbus::reg(RESETS::RESET) & RESETS::ADC, 0u);
}

TEST(Abgleich, OhnePotiBleibtKorrekturNullUndFlagGesetzt) {
  const Ergebnis e = im_kindprozess([] { return szenario(KEIN_POTI, 150000000, 50); });
  EXPECT_FALSE(e.vorhanden_erkannt);
  EXPECT_EQ(e.adc_flag_danach, 1);
  EXPECT_EQ(e.korrektur_ende, 0.0);
  EXPECT_TRUE(std::signbit(e.korrektur_ende) == false);
  EXPECT_EQ(e.pad_danach, 0x80u);  // pulls off again after the presence test
}

struct Fall {
  int poti;
  uint32_t takt;
  double erwartet_hz;  // steady correction
};

class Stellung : public ::testing::TestWithParam<Fall> {};

// The filter starts at rest on its first reading: the first correction is
// already the steady one, whatever the wiper position.
TEST_P(Stellung, ErkanntUndOhneEinschwingen) {
  const Fall f = GetParam();
  const Ergebnis e = im_kindprozess([f] { return szenario(f.poti, f.takt, 300); });
  EXPECT_TRUE(e.vorhanden_erkannt);
  EXPECT_DOUBLE_EQ(e.korrektur_erste, f.erwartet_hz);
  EXPECT_DOUBLE_EQ(e.korrektur_ende, f.erwartet_hz);
  EXPECT_EQ(e.pad_danach, 0x80u);
}

INSTANTIATE_TEST_SUITE_P(Werte, Stellung,
                         ::testing::Values(Fall{4095, 150000000, 3072.0},  // +20.48 ppm
                                           Fall{0, 150000000, -3070.5},    // -20.47 ppm
                                           Fall{2047, 150000000, 0.0},     // mid-scale: no trim
                                           Fall{2046, 150000000, -1.5},    // one count: 0.01 ppm
                                           Fall{2048, 150000000, 1.5},
                                           Fall{4095, 300000000, 6144.0},  // same ppm at 300 MHz
                                           Fall{0, 300000000, -6141.0}));

// The presence test at its thresholds: an open pin reads at least 4001 with
// its pull-up and below 100 with its pull-down; one count inside either
// reading means a potentiometer holds the pin.
TEST(Abgleich, VorhandenAnDenSchwellen) {
  struct Schwelle {
    uint32_t mit_pullup, mit_pulldown;
    bool vorhanden;
  };
  for (const Schwelle f : {Schwelle{4001, 99, false}, Schwelle{4000, 99, true}, Schwelle{4001, 100, true},
                           Schwelle{4095, 0, false}}) {
    const Ergebnis e = im_kindprozess([f] {
      simbus::reset();
      SystemCoreClock = 150000000;
      simbus::on_read(ADC::RESULT, [f](uint32_t) -> uint32_t {
        const uint32_t pad = simbus::reg(PADS_BANK0::gpio(26));
        if (pad & PADS_BANK0::PUE)
          return f.mit_pullup;
        if (pad & PADS_BANK0::PDE)
          return f.mit_pulldown;
        return 2047;
      });
      init_adc0();
      Ergebnis r{};
      adc_flag = 1;
      teste_abgleich();
      r.vorhanden_erkannt = adc_flag == 0;
      return r;
    });
    EXPECT_EQ(e.vorhanden_erkannt, f.vorhanden)
        << f.mit_pullup << " with the pull-up, " << f.mit_pulldown << " with the pull-down";
  }
}

// A wiper that moves follows with the filter's time constant of 30 updates.
TEST(Abgleich, FilterFolgtMitZeitkonstante) {
  const Ergebnis e = im_kindprozess([] {
    simbus::reset();
    SystemCoreClock = 150000000;
    int poti = 2047;
    simbus::on_read(ADC::RESULT, [&poti](uint32_t) { return static_cast<uint32_t>(poti); });
    init_adc0();
    adc_flag = 1;
    teste_abgleich();
    poti = 4095;
    Ergebnis r{};
    for (int i = 0; i < 30; ++i) {
      adc_flag = 1;
      teste_abgleich();
    }
    r.korrektur_erste = f_ref_korrektur;  // after 30 updates
    for (int i = 0; i < 300; ++i) {
      adc_flag = 1;
      teste_abgleich();
    }
    r.korrektur_ende = f_ref_korrektur;
    return r;
  });
  // 1 - (29/30)^30 of the step, about 64 %
  EXPECT_NEAR(e.korrektur_erste / 3072.0, 0.64, 0.03);
  EXPECT_NEAR(e.korrektur_ende, 3072.0, 3072.0 * 29.0 / 61440.0 + 1e-9);
}

}  // namespace
