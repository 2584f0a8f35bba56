// Serial text output on UART0: one line per result, 115200 baud 8N1. This
// module sets up both pins and transmits; what comes in on GPIO17 is taken
// by the command interface's receive interrupt (befehle_rp2040.cpp).

#include "usart0.h"

#include <cstdint>

#include "haupt.h"
#include "reg_zugriff.h"

namespace {

constexpr uint32_t TX_PIN = 16;
constexpr uint32_t RX_PIN = 17;
constexpr uint32_t STRAP_INVERS = 18;  // tied low: both lines inverted
constexpr uint32_t BAUDRATE = 115200;

// Divisor clk_peri / (16 x baud) in 64ths, truncated: integer part and
// fraction go to UARTIBRD and UARTFBRD unrounded.
constexpr uint32_t teiler_64tel(uint32_t takt, uint32_t baud) {
  return (takt * 4) / baud;
}
static_assert(teiler_64tel(150000000, BAUDRATE) == 5208 && (5208 >> 6) == 81 && (5208 & 63) == 24,
              "81 + 24/64 at 150 MHz: 115207 baud");
static_assert(teiler_64tel(300000000, BAUDRATE) == 10416 && (10416 >> 6) == 162 && (10416 & 63) == 48,
              "162 + 48/64 at 300 MHz: 115207 baud");

// 8 data bits, FIFOs on; one stop bit, no parity, no break
constexpr uint32_t RAHMEN_8N1 = UART0::LCR_H_WLEN_8 | UART0::LCR_H_FEN;
static_assert(RAHMEN_8N1 == 0x70, "UARTLCR_H 8N1 with FIFO");

}  // namespace

void init_uart0() {
  reset_freigeben(RESETS::UART0);
  // The strap first: each line is routed to the UART with its inversion in
  // place, so TX never shows the other idle level (a break or a stray byte).
  reg_schreiben(IO_BANK0::gpio_ctrl(STRAP_INVERS), IO_BANK0::FUNCSEL_SIO);
  reg_setzen(PADS_BANK0::gpio(STRAP_INVERS), PADS_BANK0::PUE);
  reg_loeschen(PADS_BANK0::gpio(STRAP_INVERS), PADS_BANK0::PDE);
  kurz_warten();  // the pull-up lifts an open pin
  const bool invers = (reg_lesen(SIO::GPIO_IN) & (1u << STRAP_INVERS)) == 0;
  reg_schreiben(IO_BANK0::gpio_ctrl(TX_PIN),
                IO_BANK0::FUNCSEL_UART | (invers ? IO_BANK0::OUTOVER_INVERT : 0u));
  reg_schreiben(IO_BANK0::gpio_ctrl(RX_PIN),
                IO_BANK0::FUNCSEL_UART | (invers ? IO_BANK0::INOVER_INVERT : 0u));
  set_baudrate0(BAUDRATE);
  // UARTEN only: transmitter and receiver are enabled from reset
  reg_setzen(UART0::UARTCR, UART0::UARTCR_UARTEN);
}

void set_baudrate0(uint32_t baud) {
  const uint32_t d = teiler_64tel(SystemCoreClock, baud);
  reg_schreiben(UART0::UARTIBRD, d >> 6);
  reg_schreiben(UART0::UARTFBRD, d & 63u);
  // the UART takes the divisor over with this write
  reg_schreiben(UART0::UARTLCR_H, RAHMEN_8N1);
}

void uart0_putc(int zeichen) {
  while ((reg_lesen(UART0::UARTFR) & UART0::UARTFR_TXFF) != 0) {
  }
  reg_schreiben(UART0::UARTDR, static_cast<uint32_t>(zeichen) & 0xFFu);
}

// The text, then CR LF. Returns when the LF is in the transmit FIFO.
void sende_str0(const char *s) {
  for (; *s != '\0'; s++) {
    uart0_putc(static_cast<unsigned char>(*s));
  }
  uart0_putc('\r');
  uart0_putc('\n');
}
