// RP2040 device header: the registers and fields this firmware uses, as
// absolute addresses and field values. Written from the chip's register
// documentation; one namespace per block, register and field names as the
// datasheet spells them.
#pragma once

#include <cstdint>

// Every APB, DMA and PIO register at address A can also be written at
// A + 0x2000 (set the bits written) and A + 0x3000 (clear them).
// SIO and the Cortex-M0+ private peripherals have no such aliases.
constexpr uint32_t ALIAS_SET = 0x2000;
constexpr uint32_t ALIAS_CLR = 0x3000;

namespace RESETS {
constexpr uint32_t BASE = 0x4000C000;
constexpr uint32_t RESET = BASE + 0x00;       // 1 = block held in reset
constexpr uint32_t RESET_DONE = BASE + 0x08;  // 1 = block out of reset
// bit per block
constexpr uint32_t ADC = 1u << 0;
constexpr uint32_t DMA = 1u << 2;
constexpr uint32_t IO_BANK0 = 1u << 5;
constexpr uint32_t PADS_BANK0 = 1u << 8;
constexpr uint32_t PIO0 = 1u << 10;
constexpr uint32_t PIO1 = 1u << 11;
constexpr uint32_t PLL_SYS = 1u << 12;
constexpr uint32_t PLL_USB = 1u << 13;
constexpr uint32_t PWM = 1u << 14;
constexpr uint32_t TIMER = 1u << 21;
constexpr uint32_t UART0 = 1u << 22;
constexpr uint32_t USBCTRL = 1u << 24;
}  // namespace RESETS

namespace VREG_AND_CHIP_RESET {
constexpr uint32_t BASE = 0x40064000;
constexpr uint32_t VREG = BASE + 0x00;
constexpr uint32_t VREG_EN = 1u << 0;
constexpr uint32_t VREG_HIZ = 1u << 1;
constexpr uint32_t VREG_VSEL_LSB = 4;
constexpr uint32_t VSEL_1V30 = 0xF;
}  // namespace VREG_AND_CHIP_RESET

namespace XOSC {
constexpr uint32_t BASE = 0x40024000;
constexpr uint32_t CTRL = BASE + 0x00;
constexpr uint32_t STATUS = BASE + 0x04;
constexpr uint32_t STARTUP = BASE + 0x0C;
constexpr uint32_t CTRL_FREQ_RANGE_1_15MHZ = 0xAA0;
constexpr uint32_t CTRL_ENABLE_VALUE = 0xFABu << 12;
constexpr uint32_t STATUS_STABLE = 1u << 31;
}  // namespace XOSC

namespace PLL_SYS {
constexpr uint32_t BASE = 0x40028000;
constexpr uint32_t CS = BASE + 0x00;
constexpr uint32_t PWR = BASE + 0x04;
constexpr uint32_t FBDIV_INT = BASE + 0x08;
constexpr uint32_t PRIM = BASE + 0x0C;
constexpr uint32_t CS_LOCK = 1u << 31;
constexpr uint32_t PWR_PD = 1u << 0;
constexpr uint32_t PWR_DSMPD = 1u << 2;
constexpr uint32_t PWR_POSTDIVPD = 1u << 3;
constexpr uint32_t PWR_VCOPD = 1u << 5;
constexpr uint32_t PRIM_POSTDIV1_LSB = 16;
constexpr uint32_t PRIM_POSTDIV2_LSB = 12;
constexpr uint32_t prim(uint32_t postdiv1, uint32_t postdiv2) {
  return (postdiv1 << PRIM_POSTDIV1_LSB) | (postdiv2 << PRIM_POSTDIV2_LSB);
}
static_assert(prim(2, 2) == 0x22000 && prim(2, 1) == 0x21000, "PRIM layout");
}  // namespace PLL_SYS

// The USB PLL: the same registers and fields as PLL_SYS.
namespace PLL_USB {
constexpr uint32_t BASE = 0x4002C000;
constexpr uint32_t CS = BASE + 0x00;
constexpr uint32_t PWR = BASE + 0x04;
constexpr uint32_t FBDIV_INT = BASE + 0x08;
constexpr uint32_t PRIM = BASE + 0x0C;
}  // namespace PLL_USB

namespace CLOCKS {
constexpr uint32_t BASE = 0x40008000;
constexpr uint32_t CLK_REF_CTRL = BASE + 0x30;
constexpr uint32_t CLK_SYS_CTRL = BASE + 0x3C;
constexpr uint32_t CLK_PERI_CTRL = BASE + 0x48;
constexpr uint32_t CLK_USB_CTRL = BASE + 0x54;  // AUXSRC [7:5] 0 = PLL_USB; not glitch-free
constexpr uint32_t CLK_ADC_CTRL = BASE + 0x60;
constexpr uint32_t CLK_REF_SRC_XOSC = 2;
constexpr uint32_t CLK_SYS_SRC_AUX = 1;  // AUXSRC 0 = PLL_SYS
constexpr uint32_t CLK_ENABLE = 1u << 11;
constexpr uint32_t CLK_ADC_AUXSRC_XOSC = 3u << 5;
}  // namespace CLOCKS

namespace WATCHDOG {
constexpr uint32_t BASE = 0x40058000;
constexpr uint32_t CTRL = BASE + 0x00;
constexpr uint32_t LOAD = BASE + 0x04;
constexpr uint32_t REASON = BASE + 0x08;
constexpr uint32_t TICK = BASE + 0x2C;
constexpr uint32_t CTRL_ENABLE = 1u << 30;
constexpr uint32_t CTRL_TRIGGER = 1u << 31;
constexpr uint32_t CTRL_PAUSE_LSB = 24;  // PAUSE_JTAG, PAUSE_DBG0, PAUSE_DBG1
constexpr uint32_t LOAD_MAX = 0xFFFFFF;
constexpr uint32_t TICK_ENABLE = 1u << 9;
}  // namespace WATCHDOG

// Power-on state machine: which domains a watchdog reset restarts.
namespace PSM {
constexpr uint32_t BASE = 0x40010000;
constexpr uint32_t WDSEL = BASE + 0x08;
// every domain except the ring and crystal oscillators (bits 0 and 1)
constexpr uint32_t WDSEL_AUSSER_OSZILLATOREN = 0x1FFFC;
}  // namespace PSM

namespace TIMER {
constexpr uint32_t BASE = 0x40054000;
constexpr uint32_t TIMEHW = BASE + 0x00;
constexpr uint32_t TIMELW = BASE + 0x04;
constexpr uint32_t TIMELR = BASE + 0x0C;
constexpr uint32_t ALARM0 = BASE + 0x10;
constexpr uint32_t INTR = BASE + 0x34;
constexpr uint32_t INTE = BASE + 0x38;
constexpr uint32_t ALARM_0 = 1u << 0;
}  // namespace TIMER

namespace IO_BANK0 {
constexpr uint32_t BASE = 0x40014000;
constexpr uint32_t gpio_ctrl(uint32_t n) {
  return BASE + 4 + 8 * n;
}
constexpr uint32_t FUNCSEL_UART = 2;
constexpr uint32_t FUNCSEL_PWM = 4;
constexpr uint32_t FUNCSEL_SIO = 5;
constexpr uint32_t OUTOVER_INVERT = 1u << 8;
constexpr uint32_t INOVER_INVERT = 1u << 16;
static_assert(gpio_ctrl(2) == 0x40014014 && gpio_ctrl(25) == 0x400140CC, "GPIOn_CTRL");
}  // namespace IO_BANK0

namespace PADS_BANK0 {
constexpr uint32_t BASE = 0x4001C000;
constexpr uint32_t gpio(uint32_t n) {
  return BASE + 4 + 4 * n;
}
constexpr uint32_t SLEWFAST = 1u << 0;
constexpr uint32_t SCHMITT = 1u << 1;
constexpr uint32_t PDE = 1u << 2;
constexpr uint32_t PUE = 1u << 3;
constexpr uint32_t DRIVE_LSB = 4;
constexpr uint32_t IE = 1u << 6;
constexpr uint32_t OD = 1u << 7;
static_assert(gpio(2) == 0x4001C00C && gpio(26) == 0x4001C06C, "PADS_BANK0 GPIOn");
}  // namespace PADS_BANK0

// Single-cycle IO: no atomic aliases, it has its own set/clear registers.
namespace SIO {
constexpr uint32_t BASE = 0xD0000000;
constexpr uint32_t GPIO_IN = BASE + 0x004;
constexpr uint32_t GPIO_OUT = BASE + 0x010;
constexpr uint32_t GPIO_OUT_SET = BASE + 0x014;
constexpr uint32_t GPIO_OUT_CLR = BASE + 0x018;
constexpr uint32_t GPIO_OE = BASE + 0x020;
constexpr uint32_t GPIO_OE_SET = BASE + 0x024;
constexpr uint32_t GPIO_OE_CLR = BASE + 0x028;
}  // namespace SIO

namespace PIO0 {
constexpr uint32_t BASE = 0x50200000;
constexpr uint32_t CTRL = BASE + 0x000;
constexpr uint32_t FDEBUG = BASE + 0x008;
constexpr uint32_t RXF0 = BASE + 0x020;
constexpr uint32_t RXF1 = BASE + 0x024;
constexpr uint32_t RXF3 = BASE + 0x02C;
constexpr uint32_t instr_mem(uint32_t i) {
  return BASE + 0x048 + 4 * i;
}
constexpr uint32_t SM0_CLKDIV = BASE + 0x0C8;
constexpr uint32_t SM0_EXECCTRL = BASE + 0x0CC;
constexpr uint32_t SM0_SHIFTCTRL = BASE + 0x0D0;
constexpr uint32_t SM0_ADDR = BASE + 0x0D4;
constexpr uint32_t SM1_EXECCTRL = BASE + 0x0E4;
constexpr uint32_t SM1_SHIFTCTRL = BASE + 0x0E8;
constexpr uint32_t CTRL_SM0_ENABLE = 1u << 0;
constexpr uint32_t CTRL_SM1_ENABLE = 1u << 1;
constexpr uint32_t CTRL_SM2_ENABLE = 1u << 2;
constexpr uint32_t CTRL_SM3_ENABLE = 1u << 3;
constexpr uint32_t IRQ = BASE + 0x030;  // flags 0-7, write 1 to clear
// registers of state machine n (0-3)
constexpr uint32_t sm_execctrl(uint32_t n) {
  return SM0_EXECCTRL + 0x18 * n;
}
constexpr uint32_t sm_instr(uint32_t n) {
  return BASE + 0x0D8 + 0x18 * n;
}
constexpr uint32_t FDEBUG_RXSTALL_SM0 = 1u << 0;
constexpr uint32_t FDEBUG_RXSTALL_SM3 = 1u << 3;
constexpr uint32_t sm_shiftctrl(uint32_t n) {
  return SM0_SHIFTCTRL + 0x18 * n;
}
constexpr uint32_t EXECCTRL_WRAP_BOTTOM_LSB = 7;
static_assert(sm_execctrl(2) == 0x502000FC && sm_instr(2) == 0x50200108, "SM2 registers");
constexpr uint32_t EXECCTRL_JMP_PIN_LSB = 24;
constexpr uint32_t EXECCTRL_WRAP_TOP_LSB = 12;
constexpr uint32_t SHIFTCTRL_AUTOPUSH = 1u << 16;
constexpr uint32_t SHIFTCTRL_FJOIN_RX = 1u << 31;
}  // namespace PIO0

// PIO1: the same layout as PIO0 (field positions in namespace PIO0)
namespace PIO1 {
constexpr uint32_t BASE = 0x50300000;
constexpr uint32_t CTRL = BASE + 0x000;
constexpr uint32_t FSTAT = BASE + 0x004;
constexpr uint32_t FDEBUG = BASE + 0x008;
constexpr uint32_t RXF0 = BASE + 0x020;
constexpr uint32_t RXF1 = BASE + 0x024;
constexpr uint32_t IRQ = BASE + 0x030;
constexpr uint32_t instr_mem(uint32_t i) {
  return BASE + 0x048 + 4 * i;
}
constexpr uint32_t sm_execctrl(uint32_t n) {
  return BASE + 0x0CC + 0x18 * n;
}
constexpr uint32_t sm_shiftctrl(uint32_t n) {
  return BASE + 0x0D0 + 0x18 * n;
}
constexpr uint32_t sm_instr(uint32_t n) {
  return BASE + 0x0D8 + 0x18 * n;
}
constexpr uint32_t CTRL_SM0_ENABLE = 1u << 0;
constexpr uint32_t CTRL_SM1_ENABLE = 1u << 1;
constexpr uint32_t CTRL_SM_RESTART_LSB = 4;
constexpr uint32_t FSTAT_RXEMPTY_LSB = 8;
constexpr uint32_t FDEBUG_RXSTALL_SM0 = 1u << 0;
static_assert(sm_execctrl(1) == 0x503000E4 && sm_instr(1) == 0x503000F0, "PIO1 SM1 registers");
}  // namespace PIO1

namespace DMA {
constexpr uint32_t BASE = 0x50000000;
constexpr uint32_t CH0_READ_ADDR = BASE + 0x000;
constexpr uint32_t CH0_WRITE_ADDR = BASE + 0x004;
constexpr uint32_t CH0_TRANS_COUNT = BASE + 0x008;
constexpr uint32_t CH0_CTRL_TRIG = BASE + 0x00C;
constexpr uint32_t CH0_AL1_CTRL = BASE + 0x010;  // CTRL without trigger
constexpr uint32_t CH0_AL1_TRANS_COUNT_TRIG = BASE + 0x01C;
constexpr uint32_t CH1_READ_ADDR = BASE + 0x040;
constexpr uint32_t CH1_WRITE_ADDR = BASE + 0x044;
constexpr uint32_t CH1_TRANS_COUNT = BASE + 0x048;
constexpr uint32_t CH1_CTRL_TRIG = BASE + 0x04C;
// registers of channel n (0-11)
constexpr uint32_t ch_read_addr(uint32_t n) {
  return BASE + 0x040 * n + 0x000;
}
constexpr uint32_t ch_write_addr(uint32_t n) {
  return BASE + 0x040 * n + 0x004;
}
constexpr uint32_t ch_trans_count(uint32_t n) {
  return BASE + 0x040 * n + 0x008;
}
constexpr uint32_t ch_ctrl_trig(uint32_t n) {
  return BASE + 0x040 * n + 0x00C;
}
constexpr uint32_t ch_al1_trans_count_trig(uint32_t n) {
  return BASE + 0x040 * n + 0x01C;
}
static_assert(ch_ctrl_trig(1) == CH1_CTRL_TRIG && ch_al1_trans_count_trig(0) == CH0_AL1_TRANS_COUNT_TRIG,
              "channel registers");
constexpr uint32_t INTR = BASE + 0x400;
constexpr uint32_t INTE0 = BASE + 0x404;
constexpr uint32_t INTS0 = BASE + 0x40C;
constexpr uint32_t INTE1 = BASE + 0x414;
constexpr uint32_t CHAN_ABORT = BASE + 0x444;  // bit n: abort channel n; reads 1 while it is under way
constexpr uint32_t INTS1 = BASE + 0x41C;
static_assert(ch_ctrl_trig(3) == 0x500000CC && ch_al1_trans_count_trig(4) == 0x5000011C, "channels 3 and 4");
// CH0_CTRL_TRIG fields
constexpr uint32_t CTRL_EN = 1u << 0;
constexpr uint32_t CTRL_DATA_SIZE_WORD = 2u << 2;
constexpr uint32_t CTRL_CHAIN_TO_LSB = 11;
constexpr uint32_t CTRL_TREQ_SEL_LSB = 15;
constexpr uint32_t TREQ_PIO0_RX0 = 4;
constexpr uint32_t TREQ_PIO0_RX1 = 5;
constexpr uint32_t TREQ_PIO0_RX3 = 7;
constexpr uint32_t TREQ_PIO1_RX0 = 12;
constexpr uint32_t TREQ_PIO1_RX1 = 13;
constexpr uint32_t CTRL_INCR_WRITE = 1u << 5;
constexpr uint32_t CTRL_SNIFF_EN = 1u << 23;
constexpr uint32_t CTRL_BUSY = 1u << 24;
constexpr uint32_t CH0 = 1u << 0;
constexpr uint32_t CH2 = 1u << 2;
// sniffer: adds (CALC = SUM) every word the selected channel moves
constexpr uint32_t SNIFF_CTRL = BASE + 0x434;
constexpr uint32_t SNIFF_DATA = BASE + 0x438;
constexpr uint32_t SNIFF_CTRL_EN = 1u << 0;
constexpr uint32_t SNIFF_CTRL_CALC_LSB = 5;
constexpr uint32_t SNIFF_CALC_SUM = 0xF;
}  // namespace DMA

namespace PWM {
constexpr uint32_t BASE = 0x40050000;
constexpr uint32_t csr(uint32_t slice) {
  return BASE + 0x14 * slice + 0x00;
}
constexpr uint32_t div(uint32_t slice) {
  return BASE + 0x14 * slice + 0x04;
}
constexpr uint32_t ctr(uint32_t slice) {
  return BASE + 0x14 * slice + 0x08;
}
constexpr uint32_t cc(uint32_t slice) {
  return BASE + 0x14 * slice + 0x0C;
}
constexpr uint32_t top(uint32_t slice) {
  return BASE + 0x14 * slice + 0x10;
}
constexpr uint32_t CH0_CSR = csr(0);
constexpr uint32_t CH0_DIV = div(0);
constexpr uint32_t CH0_TOP = top(0);
constexpr uint32_t CH1_CSR = csr(1);
constexpr uint32_t CH1_DIV = div(1);
constexpr uint32_t CH1_TOP = top(1);
constexpr uint32_t CH3_CSR = csr(3);
constexpr uint32_t CH3_DIV = div(3);
constexpr uint32_t CH3_CC = cc(3);
constexpr uint32_t CH3_TOP = top(3);
constexpr uint32_t INTR = BASE + 0xA4;
constexpr uint32_t INTE = BASE + 0xA8;
constexpr uint32_t INTS = BASE + 0xB0;
constexpr uint32_t CSR_EN = 1u << 0;
constexpr uint32_t DIV_INT_LSB = 4;
static_assert(CH3_CSR == 0x4005003C && CH1_TOP == 0x40050024 && CH3_CC == 0x40050048, "PWM slices");
}  // namespace PWM

namespace ADC {
constexpr uint32_t BASE = 0x4004C000;
constexpr uint32_t CS = BASE + 0x00;
constexpr uint32_t RESULT = BASE + 0x04;
constexpr uint32_t CS_EN = 1u << 0;
constexpr uint32_t CS_START_MANY = 1u << 3;
}  // namespace ADC

namespace UART0 {
constexpr uint32_t BASE = 0x40034000;
constexpr uint32_t UARTDR = BASE + 0x000;
constexpr uint32_t UARTRSR = BASE + 0x004;  // write: UARTECR, clears it
constexpr uint32_t UARTFR = BASE + 0x018;
constexpr uint32_t UARTIBRD = BASE + 0x024;
constexpr uint32_t UARTFBRD = BASE + 0x028;
constexpr uint32_t UARTLCR_H = BASE + 0x02C;
constexpr uint32_t UARTCR = BASE + 0x030;
constexpr uint32_t UARTIFLS = BASE + 0x034;
constexpr uint32_t UARTIMSC = BASE + 0x038;
constexpr uint32_t UARTMIS = BASE + 0x040;
constexpr uint32_t UARTICR = BASE + 0x044;
// UARTDR: received data and the error bits of that character
constexpr uint32_t UARTDR_FE = 1u << 8;
constexpr uint32_t UARTDR_PE = 1u << 9;
constexpr uint32_t UARTDR_BE = 1u << 10;
constexpr uint32_t UARTDR_OE = 1u << 11;
constexpr uint32_t UARTFR_RXFE = 1u << 4;
constexpr uint32_t UARTFR_TXFF = 1u << 5;
// UARTIFLS: RXIFLSEL [5:3] receive interrupt at 1/8 (0) ... 7/8 (4) full,
// TXIFLSEL [2:0] the same for the transmit FIFO
constexpr uint32_t IFLS_RXIFLSEL_MASKE = 7u << 3;
constexpr uint32_t IFLS_TXIFLSEL_HALB = 2u << 0;
// UARTIMSC, UARTMIS, UARTICR bits
constexpr uint32_t INT_RX = 1u << 4;
constexpr uint32_t INT_RT = 1u << 6;
constexpr uint32_t UARTCR_UARTEN = 1u << 0;
constexpr uint32_t LCR_H_FEN = 1u << 4;
constexpr uint32_t LCR_H_WLEN_8 = 3u << 5;
}  // namespace UART0

// USB controller in device mode. Its registers have the atomic aliases; the
// DPRAM beside them is plain RAM shared with the controller, written in
// whole words.
namespace USBCTRL {
constexpr uint32_t BASE = 0x50110000;
constexpr uint32_t ADDR_ENDP = BASE + 0x00;  // ADDRESS [6:0]: the address the device answers to
constexpr uint32_t MAIN_CTRL = BASE + 0x40;
constexpr uint32_t SIE_CTRL = BASE + 0x4C;
constexpr uint32_t SIE_STATUS = BASE + 0x50;   // write 1 to clear
constexpr uint32_t BUFF_STATUS = BASE + 0x58;  // bit 2n EPn IN, 2n + 1 EPn OUT; write 1 to clear
constexpr uint32_t EP_ABORT = BASE + 0x60;
constexpr uint32_t EP_ABORT_DONE = BASE + 0x64;  // write 1 to clear
constexpr uint32_t EP_STALL_ARM = BASE + 0x68;
constexpr uint32_t USB_MUXING = BASE + 0x74;
constexpr uint32_t USB_PWR = BASE + 0x78;
constexpr uint32_t INTE = BASE + 0x90;
constexpr uint32_t INTS = BASE + 0x98;

constexpr uint32_t MAIN_CTRL_CONTROLLER_EN = 1u << 0;  // HOST_NDEVICE [1] 0: device
constexpr uint32_t SIE_CTRL_PULLUP_EN = 1u << 16;
constexpr uint32_t SIE_CTRL_EP0_INT_1BUF = 1u << 29;
constexpr uint32_t SIE_STATUS_SUSPENDED = 1u << 4;
constexpr uint32_t SIE_STATUS_RESUME = 1u << 11;
constexpr uint32_t SIE_STATUS_SETUP_REC = 1u << 17;
constexpr uint32_t SIE_STATUS_BUS_RESET = 1u << 19;
constexpr uint32_t EP_STALL_ARM_EP0_IN = 1u << 0;
constexpr uint32_t EP_STALL_ARM_EP0_OUT = 1u << 1;
constexpr uint32_t USB_MUXING_TO_PHY = 1u << 0;
constexpr uint32_t USB_MUXING_SOFTCON = 1u << 3;
// VBUS is not wired to the controller on the board: it is told VBUS is there
constexpr uint32_t USB_PWR_VBUS_DETECT = 1u << 2;
constexpr uint32_t USB_PWR_VBUS_DETECT_OVERRIDE_EN = 1u << 3;
// INTR, INTE, INTS
constexpr uint32_t INT_BUFF_STATUS = 1u << 4;
constexpr uint32_t INT_BUS_RESET = 1u << 12;
constexpr uint32_t INT_DEV_SUSPEND = 1u << 14;
constexpr uint32_t INT_DEV_RESUME_FROM_HOST = 1u << 15;
constexpr uint32_t INT_SETUP_REQ = 1u << 16;

constexpr uint32_t in_bit(uint32_t ep) {
  return 1u << (2 * ep);
}
constexpr uint32_t out_bit(uint32_t ep) {
  return 1u << (2 * ep + 1);
}
}  // namespace USBCTRL

namespace USB_DPRAM {
constexpr uint32_t BASE = 0x50100000;
constexpr uint32_t GROESSE = 4096;
constexpr uint32_t SETUP = BASE + 0x00;  // the 8 bytes of the last SETUP packet
// endpoint control, EPn IN and OUT (n = 1..15); EP0 has none
constexpr uint32_t ep_in_control(uint32_t ep) {
  return BASE + 8 * ep;
}
constexpr uint32_t ep_out_control(uint32_t ep) {
  return BASE + 8 * ep + 4;
}
constexpr uint32_t ep_in_puffer_control(uint32_t ep) {
  return BASE + 0x80 + 8 * ep;
}
constexpr uint32_t ep_out_puffer_control(uint32_t ep) {
  return BASE + 0x84 + 8 * ep;
}
constexpr uint32_t EP0_PUFFER = BASE + 0x100;  // 64 bytes, shared by EP0 IN and OUT
constexpr uint32_t DATEN = BASE + 0x180;       // first buffer of the other endpoints
static_assert(ep_in_control(1) == BASE + 0x08 && ep_out_puffer_control(15) == BASE + 0xFC,
              "endpoint and buffer control words");

// endpoint control word
constexpr uint32_t EP_ENABLE = 1u << 31;
constexpr uint32_t EP_INTERRUPT_PER_BUFF = 1u << 29;
constexpr uint32_t EP_TYPE_LSB = 26;
constexpr uint32_t EP_TYPE_BULK = 2u << EP_TYPE_LSB;
constexpr uint32_t EP_TYPE_INTERRUPT = 3u << EP_TYPE_LSB;
// buffer control word, buffer 0 (single-buffered)
constexpr uint32_t PUF_LAENGE_MASKE = 0x3FF;
constexpr uint32_t PUF_AVAILABLE = 1u << 10;
constexpr uint32_t PUF_STALL = 1u << 11;
constexpr uint32_t PUF_PID_DATA1 = 1u << 13;
constexpr uint32_t PUF_LAST = 1u << 14;
constexpr uint32_t PUF_FULL = 1u << 15;
}  // namespace USB_DPRAM

// Cortex-M0+ private peripherals: word accesses only, no aliases.
namespace NVIC {
constexpr uint32_t ISER = 0xE000E100;
constexpr uint32_t ICER = 0xE000E180;  // write 1: disable; a pending interrupt stays pending
constexpr uint32_t ISPR = 0xE000E200;  // write 1: make pending
constexpr uint32_t ipr(uint32_t irq) {
  return 0xE000E400 + 4 * (irq / 4);
}
}  // namespace NVIC

namespace SCB {
constexpr uint32_t VTOR = 0xE000ED08;
}

// XIP SSI, the flash interface: no atomic aliases, plain accesses only.
// CTRLR0, CTRLR1, BAUDR and SPI_CTRLR0 are taken only while SSIENR is 0.
namespace SSI {
constexpr uint32_t BASE = 0x18000000;
constexpr uint32_t CTRLR0 = BASE + 0x00;
constexpr uint32_t CTRLR1 = BASE + 0x04;
constexpr uint32_t SSIENR = BASE + 0x08;
constexpr uint32_t BAUDR = BASE + 0x14;
constexpr uint32_t SR = BASE + 0x28;
constexpr uint32_t DR0 = BASE + 0x60;
constexpr uint32_t SPI_CTRLR0 = BASE + 0xF4;
constexpr uint32_t BAUDR_300MHZ = 4;  // even divisors only: 75 MHz flash clock at 300 MHz
constexpr uint32_t SR_BUSY = 1u << 0;
constexpr uint32_t SR_TFNF = 1u << 1;
constexpr uint32_t SR_TFE = 1u << 2;
constexpr uint32_t SR_RFNE = 1u << 3;
constexpr uint32_t CTRLR0_SPI_FRF_LSB = 21;       // 0 standard, 1 dual, 2 quad
constexpr uint32_t CTRLR0_STD_8BIT = 0x00070000;  // standard SPI, 8-bit frames, TMOD 0 (transmit and receive)
constexpr uint32_t SPI_CTRLR0_TRANS_TYPE = 3u << 0;
constexpr uint32_t SPI_CTRLR0_INST_L = 3u << 8;
constexpr uint32_t SPI_CTRLR0_INST_L_8 = 2u << 8;
constexpr uint32_t SPI_CTRLR0_XIP_CMD_LSB = 24;
}  // namespace SSI

// QSPI pins: the chip select's output override keeps the flash selected
// across a command however long the transmit FIFO runs dry.
namespace IO_QSPI {
constexpr uint32_t BASE = 0x40018000;
constexpr uint32_t GPIO_QSPI_SS_CTRL = BASE + 0x0C;
constexpr uint32_t OUTOVER_LSB = 8;
constexpr uint32_t OUTOVER_MASKE = 3u << OUTOVER_LSB;
constexpr uint32_t OUTOVER_LOW = 2u << OUTOVER_LSB;
constexpr uint32_t OUTOVER_HIGH = 3u << OUTOVER_LSB;
}  // namespace IO_QSPI

// Interrupt numbers
constexpr uint32_t TIMER_IRQ_0_IRQn = 0;
constexpr uint32_t PWM_IRQ_WRAP_IRQn = 4;
constexpr uint32_t USBCTRL_IRQ_IRQn = 5;
constexpr uint32_t DMA_IRQ_0_IRQn = 11;
constexpr uint32_t DMA_IRQ_1_IRQn = 12;
constexpr uint32_t UART0_IRQ_IRQn = 20;

// Memory map used by the start-up code
constexpr uint32_t XIP_BASE = 0x10000000;
constexpr uint32_t XIP_NOCACHE_NOALLOC_BASE = 0x13000000;  // the flash read past the XIP cache
constexpr uint32_t SRAM_BASE = 0x20000000;
constexpr uint32_t VECTOR_TABLE_ADDR = XIP_BASE + 0x100;
constexpr uint32_t SRAM_END = 0x20042000;
