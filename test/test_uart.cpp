// UART0 on the simulated bus: set-up with and without the inversion strap,
// divisors at both system clocks, and line output that never writes into a
// full transmit FIFO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "rp2040.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

struct UartFall {
  uint32_t system_clock;
  bool strap_tief;
  uint32_t ibrd, fbrd, tx_ctrl, rx_ctrl;
};

class UartInit : public ::testing::TestWithParam<UartFall> {
 protected:
  void SetUp() override {
    simbus::reset();
    SystemCoreClock = GetParam().system_clock;
    const bool tief = GetParam().strap_tief;
    // GPIO18 reads low only while tied low and after its pull-up is on
    simbus::on_read(SIO::GPIO_IN, [tief](uint32_t) {
      const bool pullup = (simbus::reg(PADS_BANK0::gpio(18)) & PADS_BANK0::PUE) != 0;
      return (tief || !pullup) ? ~(1u << 18) : 0xFFFFFFFFu;
    });
  }
  void TearDown() override { SystemCoreClock = 150000000; }
};

TEST_P(UartInit, PinsStrapTeilerRahmen) {
  const UartFall f = GetParam();
  init_uart0();
  EXPECT_EQ(simbus::reg(RESETS::RESET) & RESETS::UART0, 0u);
  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(16)), f.tx_ctrl);
  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(17)), f.rx_ctrl);
  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(18)), 5u);
  EXPECT_EQ(simbus::writes_to(PADS_BANK0::gpio(18) + ALIAS_SET), std::vector<uint32_t>{0x08});
  EXPECT_EQ(simbus::writes_to(PADS_BANK0::gpio(18) + ALIAS_CLR), std::vector<uint32_t>{0x04});
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(16)), 0x56u) << "pads keep their reset settings";
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(17)), 0x56u);
  EXPECT_EQ(simbus::reg(UART0::UARTIBRD), f.ibrd);
  EXPECT_EQ(simbus::reg(UART0::UARTFBRD), f.fbrd);
  EXPECT_EQ(simbus::reg(UART0::UARTLCR_H), 0x70u);
  // UARTEN through the set alias; TXE and RXE stay from reset
  EXPECT_EQ(simbus::writes_to(UART0::UARTCR + ALIAS_SET), std::vector<uint32_t>{1});
  EXPECT_EQ(simbus::writes_to(UART0::UARTCR), std::vector<uint32_t>{});
  EXPECT_EQ(simbus::reg(UART0::UARTCR), 0x301u);

  // the strap is read after the pull-up is on; the divisor is taken over by
  // the UARTLCR_H write, which comes after both divisor writes; enable last
  int pullup = -1, gpio_in = -1, ibrd = -1, fbrd = -1, lcr_h = -1, cr = -1;
  const auto &log = simbus::log();
  for (int i = 0; i < static_cast<int>(log.size()); i++) {
    const simbus::Access &a = log[i];
    if (a.write && a.address == PADS_BANK0::gpio(18) + ALIAS_SET)
      pullup = i;
    if (!a.write && a.address == SIO::GPIO_IN)
      gpio_in = i;
    if (a.write && a.address == UART0::UARTIBRD)
      ibrd = i;
    if (a.write && a.address == UART0::UARTFBRD)
      fbrd = i;
    if (a.write && a.address == UART0::UARTLCR_H)
      lcr_h = i;
    if (a.write && a.address == UART0::UARTCR + ALIAS_SET)
      cr = i;
  }
  EXPECT_LT(pullup, gpio_in);
  EXPECT_LT(ibrd, lcr_h);
  EXPECT_LT(fbrd, lcr_h);
  EXPECT_LT(lcr_h, cr);
}

INSTANTIATE_TEST_SUITE_P(TaktUndStrap, UartInit,
                         ::testing::Values(UartFall{150000000, false, 81, 24, 0x2, 0x2},
                                           UartFall{150000000, true, 81, 24, 0x102, 0x10002},
                                           UartFall{300000000, false, 162, 48, 0x2, 0x2},
                                           UartFall{300000000, true, 162, 48, 0x102, 0x10002}));

TEST(UartBaud, TeilerInVierundsechzigstelnOhneRundung) {
  simbus::reset();
  SystemCoreClock = 150000000;
  set_baudrate0(9600);  // 150e6 * 4 / 9600 = 62500: 976 + 36/64
  EXPECT_EQ(simbus::reg(UART0::UARTIBRD), 976u);
  EXPECT_EQ(simbus::reg(UART0::UARTFBRD), 36u);
  set_baudrate0(1000000);  // 600: 9 + 24/64
  EXPECT_EQ(simbus::reg(UART0::UARTIBRD), 9u);
  EXPECT_EQ(simbus::reg(UART0::UARTFBRD), 24u);
}

// A transmit FIFO of 32 that drains one character every few flag reads. The
// firmware must wait on TXFF and never write into a full FIFO.
class UartSenden : public ::testing::Test {
 protected:
  std::string leitung;  // characters in the order they were written
  int im_fifo = 0;
  int ueberlauf = 0;
  int flag_lesungen = 0;

  void SetUp() override {
    simbus::reset();
    simbus::on_read(UART0::UARTFR, [this](uint32_t) {
      if (++flag_lesungen % 5 == 0 && im_fifo > 0) {
        im_fifo--;
      }
      return im_fifo >= 32 ? UART0::UARTFR_TXFF : 0u;
    });
    simbus::on_write(UART0::UARTDR, [this](uint32_t, uint32_t wert) {
      if (im_fifo >= 32) {
        ueberlauf++;
      }
      im_fifo++;
      leitung.push_back(static_cast<char>(wert));
    });
  }
};

TEST_F(UartSenden, TextDannCrLf) {
  sende_str0("1.000000 kHz");
  EXPECT_EQ(leitung, std::string("1.000000 kHz\r\n"));
  EXPECT_EQ(leitung.size(), 14u);
  sende_str0("1.000000 Hz ");
  EXPECT_EQ(leitung.substr(14), std::string("1.000000 Hz \r\n")) << "the trailing blank goes out";
  EXPECT_EQ(ueberlauf, 0);
}

TEST_F(UartSenden, LeererTextNurCrLf) {
  sende_str0("");
  EXPECT_EQ(leitung, std::string("\r\n"));
}

TEST_F(UartSenden, WartetBeiVollemFifo) {
  const std::string lang(100, 'A');
  sende_str0(lang.c_str());
  sende_str0("\xB5s");  // 8-bit characters go out unchanged
  EXPECT_EQ(leitung, lang + "\r\n\xB5s\r\n");
  EXPECT_EQ(ueberlauf, 0);
  EXPECT_GT(flag_lesungen, 102) << "waited while the FIFO was full";
}

}  // namespace
