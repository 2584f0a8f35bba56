// Serial module (usart0): UART0 at 115200 baud 8N1 on GPIO16 (TX) and
// GPIO17 (RX), both inverted with the strap on GPIO18; the transmit side.
// The receive side belongs to the command interface (befehle.h, empfang.h).
#pragma once

#include <cstdint>

void init_uart0();
void set_baudrate0(uint32_t baud);
void sende_str0(const char *s);  // waits for room in the FIFO, character by character
void uart0_putc(int zeichen);
