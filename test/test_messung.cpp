// Edge capture and evaluation on the simulated bus: DMA channel 0 with its
// FIFO is a small model, edges are pushed by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "einstellungen.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "lcd.h"
#include "reg_zugriff.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

// DMA channel 0 as far as the capture uses it: a write of CTRL_TRIG with EN
// set starts an idle channel with the count reloaded; a busy channel with EN
// set moves waiting time stamps at once; at count 0 it stops and raises INTR.
struct Kanal {
  uint32_t rest = 0;
  bool busy = false;
  bool intr = false;
  std::deque<uint32_t> fifo;
  int ausgeloest = 0;  // starts by a trigger write

  void einbauen() {
    simbus::on_read(DMA::CH0_AL1_TRANS_COUNT_TRIG, [this](uint32_t) { return rest; });
    simbus::on_read(DMA::INTR, [this](uint32_t) { return intr ? DMA::CH0 : 0u; });
    simbus::on_write(DMA::INTS0, [this](uint32_t, uint32_t v) {
      if ((v & DMA::CH0) != 0)
        intr = false;
    });
    simbus::on_write(DMA::CH0_CTRL_TRIG, [this](uint32_t, uint32_t ctrl) {
      if ((ctrl & DMA::CTRL_EN) != 0 && !busy) {
        busy = true;
        rest = 0xFFFFFFFF;
        ++ausgeloest;
      }
      bewegen();
    });
  }
  bool en() const { return (simbus::reg(DMA::CH0_CTRL_TRIG) & DMA::CTRL_EN) != 0; }
  void bewegen() {
    while (busy && en() && !fifo.empty()) {
      F1_time_stamp = fifo.front();
      fifo.pop_front();
      if (--rest == 0) {
        busy = false;
        intr = true;
      }
    }
  }
  void kante(uint32_t stempel) {
    fifo.push_back(stempel);
    bewegen();
  }
};

class Erfassung : public ::testing::Test {
 protected:
  Kanal kanal;
  uint32_t stempel = 0x80000000;  // next time stamp; 37500 ticks per edge (1 kHz at 150 MHz)

  void SetUp() override {
    simbus::reset();
    SystemCoreClock = 150000000;
    f_ref_korrektur = 0.0;
    F1_time_stamp = 0;
    F1_nachladungen = 0;
    F1_start_zeit = F1_start_ereignis = 0;
    F1_mess_dauer = 0;
    F1_timeout_counter = 0;
    led_count = 0;
    F1_vorteiler_aktiv = 0;
    F1_faktor = 1;
    F1_messzeit = EINST_F1_MESSZEIT;
    F1_timeout = EINST_F1_TIMEOUT;
    // display locked as in the start phase: a label redraw stays requested in update_LCD
    ausgabe_sperre = 1;
    kanal.einbauen();
  }
  // n edges; the reload interrupt runs after each completion when `irq` is set
  void kanten(uint32_t n, bool irq = true, uint32_t abstand = 37500) {
    for (uint32_t i = 0; i < n; ++i) {
      kanal.kante(stempel);
      stempel -= abstand;
      if (irq && kanal.intr)
        DMA_IRQ_0_IRQHandler();
    }
  }
  struct Paar {
    uint32_t zeit, zahl;
  };
  static Paar lesen() {
    Paar p{};
    get_time_count(&p.zeit, &p.zahl);
    return p;
  }
};

TEST_F(Erfassung, PaarAusEinerPauseUndWartendeStempelFolgen) {
  init_dma_pio0();
  kanten(3);
  // an edge arriving during the pause waits in the FIFO and is not counted
  simbus::on_read(DMA::CH0_AL1_TRANS_COUNT_TRIG, [this](uint32_t) {
    kanal.kante(0x1234);
    return kanal.rest;
  });
  simbus::clear_log();
  const Paar p = lesen();
  EXPECT_EQ(p.zahl, 0xFFFFFFFCu);
  EXPECT_EQ(p.zeit, 0x80000000u - 2 * 37500);
  // pause by EN through the clear alias, one count read, resume through the set alias
  const auto &log = simbus::log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].write && log[0].address == DMA::CH0_CTRL_TRIG + ALIAS_CLR &&
              log[0].value == DMA::CTRL_EN);
  EXPECT_TRUE(!log[1].write && log[1].address == DMA::CH0_AL1_TRANS_COUNT_TRIG);
  EXPECT_TRUE(log[2].write && log[2].address == DMA::CH0_CTRL_TRIG + ALIAS_SET &&
              log[2].value == DMA::CTRL_EN);
  // resumed without reload: the waiting stamp is moved and counted
  EXPECT_EQ(F1_time_stamp, 0x1234u);
  EXPECT_EQ(kanal.rest, 0xFFFFFFFBu);
  EXPECT_EQ(kanal.ausgeloest, 1);
  simbus::on_read(DMA::CH0_AL1_TRANS_COUNT_TRIG, [this](uint32_t) { return kanal.rest; });
  const Paar a = lesen();
  const Paar b = lesen();
  EXPECT_EQ(a.zahl, b.zahl);
  EXPECT_EQ(a.zeit, b.zeit);
}

// Gates across the count reload, in each order in which completion,
// interrupt and reading can meet. The differences must be the edges.
TEST_F(Erfassung, ReloadImTorZaehltGenauDieKanten) {
  init_dma_pio0();
  kanal.rest = 6;  // as if 2^32 - 7 edges had passed
  kanten(1);
  const Paar a = lesen();

  kanten(12);  // completion and interrupt inside the gate
  const Paar b = lesen();
  EXPECT_EQ(a.zahl - b.zahl, 12u);
  EXPECT_EQ(a.zeit - b.zeit, 12u * 37500);
  EXPECT_EQ(F1_nachladungen, 1u);

  // the gate ends just after completion, before the interrupt has run
  kanal.rest = 4;
  const Paar c = lesen();
  kanten(4, false);
  ASSERT_TRUE(kanal.intr);
  ASSERT_EQ(kanal.rest, 0u);
  const Paar d = lesen();
  EXPECT_EQ(c.zahl - d.zahl, 4u);
  EXPECT_EQ(F1_time_stamp, d.zeit);
  // resuming triggered the idle channel; the late interrupt must not reload again
  ASSERT_EQ(kanal.rest, 0xFFFFFFFFu);
  kanten(1, false);
  DMA_IRQ_0_IRQHandler();
  kanten(6);
  const Paar e = lesen();
  EXPECT_EQ(d.zahl - e.zahl, 7u);
  EXPECT_EQ(d.zeit - e.zeit, 7u * 37500);
  EXPECT_EQ(kanal.rest, 0xFFFFFFFFu - 7);
}

// The pause runs with every interrupt masked; the reload interrupt that
// became pending meanwhile runs after it, and the pair read is consistent.
TEST_F(Erfassung, PauseOhneInterruptReloadDanach) {
  init_dma_pio0();
  kanal.rest = 3;
  const Paar a = lesen();
  kanten(3, false);   // completed, interrupt pending
  kanal.kante(1111);  // two stamps wait behind the completed channel
  kanal.kante(2222);
  size_t in_der_pause = 0;
  simbus::bei_freigabe([&in_der_pause] {
    in_der_pause = simbus::log().size();
    DMA_IRQ_0_IRQHandler();
  });
  simbus::clear_log();
  const Paar b = lesen();
  ASSERT_EQ(in_der_pause, 3u);  // pause, count read, resume: all masked
  for (size_t i = 0; i < in_der_pause; ++i) {
    EXPECT_TRUE(simbus::log()[i].gesperrt) << std::hex << simbus::log()[i].address;
  }
  EXPECT_FALSE(simbus::gesperrt());
  EXPECT_EQ(a.zahl - b.zahl, 3u);  // completed channel: count 0 with the old reloads
  EXPECT_EQ(F1_nachladungen, 1u);  // the handler ran after the pause
  const Paar c = lesen();
  EXPECT_EQ(a.zahl - c.zahl, 5u);
  EXPECT_EQ(c.zeit, 2222u);
}

// ---- evaluation ------------------------------------------------------------

TEST_F(Erfassung, StartSetztNurDieBasisDannFolgtJedesTorEinErgebnis) {
  F1_messung(1);
  // no edge yet: the count has not moved, so no baseline; the gate stays elapsed
  EXPECT_EQ(F1_messwert_vorhanden, 0);
  EXPECT_EQ(F1_mess_dauer, F1_messzeit);
  EXPECT_EQ(update_LCD, 1);
  F1_messung(0);
  EXPECT_EQ(F1_messwert_vorhanden, 0);

  // the first edge sets the baseline; its value is not shown
  kanten(1);
  F1_messung(0);
  EXPECT_EQ(F1_messwert_vorhanden, 1);
  EXPECT_EQ(F1_mess_dauer, 0u);
  EXPECT_EQ(led_count, 0u);

  kanten(333);
  F1_messung(0);  // gate not elapsed: nothing read
  EXPECT_EQ(led_count, 0u);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  // the first result spans whole periods, from the baseline edge on
  EXPECT_EQ(F1_mess_ereignisse, 333u);
  EXPECT_EQ(F1_mess_zeit, 333u * 37500);
  EXPECT_DOUBLE_EQ(F1_ergebnis, 1000.0);
  EXPECT_EQ(led_count, led_zeit);
  EXPECT_EQ(F1_mess_dauer, 0u);

  kanten(333);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  EXPECT_EQ(F1_mess_zeit, 333u * 37500);
  EXPECT_DOUBLE_EQ(F1_ergebnis, 1000.0);
}

struct Skalierung {
  int8_t vorteiler;
  uint32_t faktor;
  double korrektur;
  uint32_t takt;
  double erwartet;
};

class Ergebnis : public Erfassung, public ::testing::WithParamInterface<Skalierung> {};

TEST_P(Ergebnis, VorteilerUndAbgleich) {
  const Skalierung s = GetParam();
  SystemCoreClock = s.takt;
  F1_messung(1);
  F1_vorteiler_aktiv = s.vorteiler;
  F1_faktor = s.faktor;
  f_ref_korrektur = s.korrektur;
  const uint32_t abstand = s.takt / 4000;  // 1 kHz in capture ticks
  kanten(1, true, abstand);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  kanten(333, true, abstand);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  EXPECT_NEAR(F1_ergebnis, s.erwartet, s.erwartet * 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Faelle, Ergebnis,
                         ::testing::Values(Skalierung{0, 10, 0.0, 150000000, 1000.0},
                                           Skalierung{1, 10, 0.0, 150000000, 10000.0},
                                           Skalierung{0, 1, 1500.0, 150000000, 1000.01},
                                           Skalierung{0, 1, 0.0, 300000000, 1000.0}));

TEST_F(Erfassung, LangsamesSignalDehntDasTorBisZurNaechstenKante) {
  F1_messung(1);
  const uint32_t periode = 75000000;  // 0.5 Hz: 2 s in capture ticks
  kanten(1, true, periode);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  for (int tor = 0; tor < 3; ++tor) {
    led_count = 0;
    F1_mess_dauer = F1_messzeit;
    for (int i = 0; i < 5; ++i)
      F1_messung(0);  // no edge: gate stays open, no result
    EXPECT_EQ(led_count, 0u);
    EXPECT_EQ(F1_mess_dauer, F1_messzeit);
    kanten(1, true, periode);
    F1_messung(0);
    EXPECT_EQ(F1_mess_ereignisse, 1u);
    EXPECT_DOUBLE_EQ(F1_ergebnis, 0.5);
    EXPECT_EQ(led_count, led_zeit);
  }
}

// An interval longer than the 32-bit stamps hold (2^32 capture ticks, 57.27 s
// at 300 MHz): the gate tick places each edge read to within a tick, which
// fixes the stamps' wraps. Gates of 28594 ticks, one edge 2 ms into a gate,
// then 1 kHz from just after its end, and the next evaluation 40 ms late (a
// sector erase): 57.3 s between the edges of one result.
TEST_F(Erfassung, IntervallLaengerAlsDieStempelFassen) {
  SystemCoreClock = 300000000;
  F1_messzeit = 28594;
  F1_timeout = 28595;
  F1_messung(1);
  constexpr uint64_t JE_TAKT = 75100;  // capture ticks per gate tick at 300 MHz
  const uint32_t x0 = stempel;
  uint64_t jetzt = 0;  // capture ticks since the start
  uint64_t naechster_takt = JE_TAKT;
  simbus::reg(PWM::INTS) = 1;
  const auto bis = [&](uint64_t t) {
    for (; naechster_takt <= t; naechster_takt += JE_TAKT)
      PWM_IRQ_WRAP_IRQHandler();
    jetzt = t;
  };
  const auto kante = [&](uint64_t t) {
    bis(t);
    kanal.kante(static_cast<uint32_t>(x0 - t));
  };
  kante(1000);
  F1_messung(0);  // baseline; the gate starts
  ASSERT_EQ(F1_messwert_vorhanden, 1);
  const uint64_t gate_start = jetzt;
  const uint64_t e1 = gate_start + 150000;
  kante(e1);
  bis(gate_start + 28594 * JE_TAKT + 10);
  F1_messung(0);
  ASSERT_EQ(F1_mess_ereignisse, 1u);
  const uint64_t gate_b = jetzt;
  uint64_t letzte = 0;
  uint32_t n = 0;
  for (uint64_t t = gate_b + 3000; t < gate_b + 28594 * JE_TAKT + 40 * 75000; t += 75000) {
    kante(t);
    letzte = t;
    n++;
  }
  F1_mess_dauer = F1_messzeit;  // as the gate tick has counted; the erase delayed this pass
  F1_messung(0);
  ASSERT_GT(letzte - e1, 0x100000000ull);
  EXPECT_EQ(F1_mess_ereignisse, n);
  EXPECT_EQ(F1_mess_zeit, static_cast<uint32_t>(letzte - e1));  // the stamps' difference, as ever
  EXPECT_NEAR(F1_ergebnis, 75e6 * n / static_cast<double>(letzte - e1), 1e-9);
  EXPECT_NEAR(F1_letztes_ergebnis.relativ, 0.57735026918962576 / static_cast<double>(letzte - e1), 1e-25);
  F1_time_stamp = 0;  // the gate tick's watch back at its power-on stamp, for the tests after this
  PWM_IRQ_WRAP_IRQHandler();
}

// The whole interval from stamps and gate ticks whatever the ticks' error of
// up to two either way, at both clocks, across the 2^32 wrap of the ticks.
TEST(Intervall, AusStempelnUndTorTakten) {
  for (const uint32_t takt : {150000000u, 300000000u}) {
    simbus::reset();
    SystemCoreClock = takt;
    F1_messung(1);  // the gate tick set up for this clock
    const uint64_t je_takt = takt == 150000000u ? 37550 : 75100;
    // up to the longest interval the settings allow: two gates and a timeout
    for (const uint64_t d : {0ull, 1000ull, 0xFFFFFFFFull, 0x100000000ull, 0x100000005ull,
                             3 * 0x100000000ull + 12345, 4000200000ull * je_takt + 777}) {
      for (const int fehler : {-2, -1, 0, 1, 2}) {
        const uint32_t start = 0x12345678;
        const uint32_t start_takt = 0xFFFFFFF0u;
        const auto end_takt = static_cast<uint32_t>(start_takt + d / je_takt + fehler);
        EXPECT_EQ(intervall_ticks(start, start_takt, static_cast<uint32_t>(start - d), end_takt), d)
            << takt << " " << d << " " << fehler;
      }
    }
  }
}

// A state machine started with its input low pushes one time stamp at once
// that marks no edge; it belongs to the starting point, not to the baseline.
TEST_F(Erfassung, StartstempelBeiTiefemEingangZaehltNicht) {
  simbus::on_write(PIO0::CTRL, [this](uint32_t, uint32_t ctrl) {
    if ((ctrl & PIO0::CTRL_SM0_ENABLE) != 0)
      kanal.kante(0xFFFFFFFF);
  });
  F1_messung(1);
  EXPECT_EQ(F1_messwert_vorhanden, 0);
  kanten(1);
  F1_messung(0);  // the first real edge is the baseline
  EXPECT_EQ(F1_messwert_vorhanden, 1);
  EXPECT_EQ(led_count, 0u);
  kanten(333);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  EXPECT_EQ(F1_mess_ereignisse, 333u);
  EXPECT_DOUBLE_EQ(F1_ergebnis, 1000.0);
  EXPECT_EQ(led_count, led_zeit);
}

TEST_F(Erfassung, NachSignalverlustNeustartErsteKanteNurBasis) {
  F1_messung(1);
  kanten(1);
  F1_messung(0);  // baseline at the first edge
  kanten(10);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  EXPECT_EQ(led_count, led_zeit);
  led_count = 0;
  update_LCD = 0;

  F1_timeout_counter = F1_timeout - 1;
  F1_messung(0);
  EXPECT_EQ(update_LCD, 0);
  F1_timeout_counter = F1_timeout;
  F1_messung(0);  // watchdog: restart at the next call
  F1_messung(0);
  EXPECT_EQ(update_LCD, 1);
  EXPECT_EQ(F1_messwert_vorhanden, 0);
  EXPECT_EQ(F1_timeout_counter, 0u);
  EXPECT_EQ(F1_mess_dauer, F1_messzeit);  // no edge since: the gate waits

  kanten(5);
  F1_messung(0);
  EXPECT_EQ(F1_messwert_vorhanden, 1);
  EXPECT_EQ(led_count, 0u);
  kanten(5);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  EXPECT_EQ(led_count, led_zeit);
  EXPECT_DOUBLE_EQ(F1_ergebnis, 1000.0);
}

// An edge that arrives in the very pass in which the timeout strikes gives
// no result spanning the gap: that pass only restarts, and the edge becomes
// the new baseline.
TEST_F(Erfassung, KanteImTimeoutDurchlaufNurBasis) {
  F1_messung(1);
  kanten(1);
  F1_messung(0);  // baseline
  kanten(10);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  ASSERT_EQ(led_count, led_zeit);
  led_count = 0;
  F1_mess_dauer = F1_messzeit;  // gate elapsed, waiting for an edge
  stempel -= 37500u * 11000u;   // 11 s without an edge
  kanten(1);                    // the edge after the gap
  F1_timeout_counter = F1_timeout;
  F1_messung(0);
  EXPECT_EQ(led_count, 0u);
  F1_messung(0);  // restart: the waiting edge is the baseline
  EXPECT_EQ(led_count, 0u);
  EXPECT_EQ(F1_messwert_vorhanden, 1);
  kanten(5);
  F1_mess_dauer = F1_messzeit;
  F1_messung(0);
  EXPECT_EQ(led_count, led_zeit);
  EXPECT_DOUBLE_EQ(F1_ergebnis, 1000.0);
}

// ---- set-up and gate tick ----------------------------------------------------

struct Takt {
  uint32_t system_clock, top;
};
class Aufbau : public ::testing::TestWithParam<Takt> {
 protected:
  void SetUp() override { simbus::reset(); }
};

TEST_P(Aufbau, HardwareNachDemStart) {
  SystemCoreClock = GetParam().system_clock;
  F1_messung(1);
  EXPECT_EQ(simbus::reg(PWM::CH0_TOP), GetParam().top);
  EXPECT_EQ(simbus::reg(PWM::CH0_DIV), 0x640u);
  EXPECT_EQ(simbus::reg(PWM::CH0_CSR), 1u);
  EXPECT_EQ(simbus::reg(PWM::INTE), 1u);
  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(25)), 5u);
  EXPECT_EQ(simbus::reg(SIO::GPIO_OE) & (1u << 25), 1u << 25);
  EXPECT_EQ(simbus::reg(SIO::GPIO_OUT) & (1u << 25), 0u);
  EXPECT_EQ(simbus::reg(NVIC::ipr(4)) & 0xFFu, 0xC0u);
  EXPECT_EQ(simbus::reg(NVIC::ipr(11)) >> 24, 0x80u);
  EXPECT_EQ(simbus::writes_to(NVIC::ISER), (std::vector<uint32_t>{1u << 4, 1u << 11}));

  EXPECT_EQ(simbus::reg(DMA::CH0_READ_ADDR), 0x50200020u);
  EXPECT_EQ(simbus::reg(DMA::CH0_WRITE_ADDR), bus_adresse(&F1_time_stamp));
  EXPECT_EQ(simbus::reg(DMA::CH0_TRANS_COUNT), 0xFFFFFFFFu);
  EXPECT_EQ(simbus::writes_to(DMA::CH0_CTRL_TRIG).at(0), 0x20009u);
  EXPECT_EQ(simbus::writes_to(DMA::INTE0 + ALIAS_SET), (std::vector<uint32_t>{1, 4}));  // channels 0 and 2

  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(2)), 5u);
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(2)), 0x4Au);
  EXPECT_EQ(simbus::reg(PIO0::SM0_EXECCTRL), 0x201F000u);
  const uint32_t programm[] = {0x0241, 0x00C0, 0x4020, 0x0044, 0x00C1, 0x0103};
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(simbus::reg(PIO0::instr_mem(i)), programm[i]) << i;
  EXPECT_EQ(simbus::writes_to(PIO0::SM0_SHIFTCTRL + ALIAS_SET), std::vector<uint32_t>{0x80010000});
  EXPECT_TRUE(simbus::writes_to(PIO0::SM0_CLKDIV).empty());

  // order: gate tick, channel armed, state machine started last
  size_t pwm = 0, dma = 0, sm = 0;
  const auto &log = simbus::log();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].write && log[i].address == PWM::CH0_CSR)
      pwm = i;
    if (log[i].write && log[i].address == DMA::CH0_CTRL_TRIG && dma == 0)
      dma = i;
    if (log[i].write && log[i].address == PIO0::CTRL + ALIAS_SET)
      sm = i;
  }
  EXPECT_LT(pwm, dma);
  EXPECT_LT(dma, sm);
}

INSTANTIATE_TEST_SUITE_P(Takte, Aufbau, ::testing::Values(Takt{150000000, 1501}, Takt{300000000, 3003}));

TEST(Torimpuls, ZaehltBeobachtetStempelUndSchaltetLed) {
  simbus::reset();
  simbus::reg(PWM::INTS) = 1;
  F1_time_stamp = 0;
  F1_mess_dauer = 0;
  F1_timeout_counter = 0;
  led_count = 0;
  PWM_IRQ_WRAP_IRQHandler();  // before the first stamp nothing changes
  PWM_IRQ_WRAP_IRQHandler();
  EXPECT_EQ(F1_mess_dauer, 2u);
  EXPECT_EQ(F1_timeout_counter, 2u);
  EXPECT_EQ(simbus::writes_to(PWM::INTR), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(simbus::barriers(), 2);
  F1_time_stamp = 0x1000;
  PWM_IRQ_WRAP_IRQHandler();
  EXPECT_EQ(F1_timeout_counter, 0u);

  // led_count 1: on and off in the same tick
  simbus::clear_log();
  led_count = 1;
  PWM_IRQ_WRAP_IRQHandler();
  EXPECT_EQ(simbus::writes_to(SIO::GPIO_OUT_SET), std::vector<uint32_t>{1u << 25});
  EXPECT_EQ(simbus::writes_to(SIO::GPIO_OUT_CLR), std::vector<uint32_t>{1u << 25});
  EXPECT_EQ(led_count, 0u);

  // another slice's wrap: no count, still the barrier
  simbus::reg(PWM::INTS) = 2;
  const uint32_t dauer = F1_mess_dauer;
  PWM_IRQ_WRAP_IRQHandler();
  EXPECT_EQ(F1_mess_dauer, dauer);
}

}  // namespace
