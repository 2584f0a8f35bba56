// Vector table, reset entry and the default handlers of every exception and
// interrupt the firmware does not use.

#include <cstdint>

#include "befehle.h"
#include "eingang2.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "rp2040.h"
#include "usb.h"

using intfunc = void (*)();
union intvec_elem {
  intfunc __fun;
  void *__ptr;
};
static_assert(sizeof(intvec_elem) == 4, "vector table entries are 32-bit words");

extern "C" {
[[noreturn]] void reset_handler();
int main();

// Laid out by the linker script: the initial values of the variables in
// flash, and where the variables live in RAM.
extern uint32_t __data_load[];
extern uint32_t __data_start[];
extern uint32_t __data_end[];
extern uint32_t __bss_start[];
extern uint32_t __bss_end[];
extern uint32_t __cstack_end[];
}

// Each default handler is its own function at its own address, so a debugger
// shows which vector fired; noipa keeps the compiler from folding them. Each
// ends in a watchdog reset: the counter starts again as after power-on
// instead of leaving the last value on the display.
#define STANDARD_HANDLER(name)                                       \
  extern "C" [[noreturn]] __attribute__((noipa, used)) void name() { \
    watchdog_neustart();                                             \
  }

STANDARD_HANDLER(NMI_Handler)
STANDARD_HANDLER(HardFault_Handler)
STANDARD_HANDLER(SVC_Handler)
STANDARD_HANDLER(DebugMon_Handler)
STANDARD_HANDLER(PendSV_Handler)
STANDARD_HANDLER(SysTick_Handler)
STANDARD_HANDLER(TIMER_IRQ_1_IRQHandler)
STANDARD_HANDLER(TIMER_IRQ_2_IRQHandler)
STANDARD_HANDLER(TIMER_IRQ_3_IRQHandler)
STANDARD_HANDLER(XIP_IRQ_IRQHandler)
STANDARD_HANDLER(PIO0_IRQ_0_IRQHandler)
STANDARD_HANDLER(PIO0_IRQ_1_IRQHandler)
STANDARD_HANDLER(PIO1_IRQ_0_IRQHandler)
STANDARD_HANDLER(PIO1_IRQ_1_IRQHandler)
STANDARD_HANDLER(IO_IRQ_BANK0_IRQHandler)
STANDARD_HANDLER(IO_IRQ_QSPI_IRQHandler)
STANDARD_HANDLER(SIO_IRQ_PROC0_IRQHandler)
STANDARD_HANDLER(SIO_IRQ_PROC1_IRQHandler)
STANDARD_HANDLER(CLOCKS_IRQ_IRQHandler)
STANDARD_HANDLER(SPI0_IRQ_IRQHandler)
STANDARD_HANDLER(SPI1_IRQ_IRQHandler)
STANDARD_HANDLER(UART1_IRQ_IRQHandler)
STANDARD_HANDLER(ADC_IRQ_FIFO_IRQHandler)
STANDARD_HANDLER(I2C0_IRQ_IRQHandler)
STANDARD_HANDLER(I2C1_IRQ_IRQHandler)
STANDARD_HANDLER(RTC_IRQ_IRQHandler)

constexpr int VEKTOREN = 42;

// clang-format off
extern "C" __attribute__((section(".vectors"), used)) const intvec_elem __vector_table[VEKTOREN] = {
    {.__ptr = __cstack_end},      //  0 initial main stack pointer
    {reset_handler},              //  1 reset
    {NMI_Handler},                //  2
    {HardFault_Handler},          //  3
    {nullptr},                    //  4
    {nullptr},                    //  5
    {nullptr},                    //  6
    {nullptr},                    //  7
    {nullptr},                    //  8
    {nullptr},                    //  9
    {nullptr},                    // 10
    {SVC_Handler},                // 11
    {DebugMon_Handler},           // 12
    {nullptr},                    // 13
    {PendSV_Handler},             // 14
    {SysTick_Handler},            // 15
    {TIMER_IRQ_0_IRQHandler},     // IRQ  0 millisecond tick
    {TIMER_IRQ_1_IRQHandler},     // IRQ  1
    {TIMER_IRQ_2_IRQHandler},     // IRQ  2
    {TIMER_IRQ_3_IRQHandler},     // IRQ  3
    {PWM_IRQ_WRAP_IRQHandler},    // IRQ  4 gate tick
    {USBCTRL_IRQ_IRQHandler},     // IRQ  5 USB serial port
    {XIP_IRQ_IRQHandler},         // IRQ  6
    {PIO0_IRQ_0_IRQHandler},      // IRQ  7
    {PIO0_IRQ_1_IRQHandler},      // IRQ  8
    {PIO1_IRQ_0_IRQHandler},      // IRQ  9
    {PIO1_IRQ_1_IRQHandler},      // IRQ 10
    {DMA_IRQ_0_IRQHandler},       // IRQ 11 edge counter reload
    {DMA_IRQ_1_IRQHandler},       // IRQ 12 F2's edge counter reload
    {IO_IRQ_BANK0_IRQHandler},    // IRQ 13
    {IO_IRQ_QSPI_IRQHandler},     // IRQ 14
    {SIO_IRQ_PROC0_IRQHandler},   // IRQ 15
    {SIO_IRQ_PROC1_IRQHandler},   // IRQ 16
    {CLOCKS_IRQ_IRQHandler},      // IRQ 17
    {SPI0_IRQ_IRQHandler},        // IRQ 18
    {SPI1_IRQ_IRQHandler},        // IRQ 19
    {UART0_IRQ_IRQHandler},       // IRQ 20 command input
    {UART1_IRQ_IRQHandler},       // IRQ 21
    {ADC_IRQ_FIFO_IRQHandler},    // IRQ 22
    {I2C0_IRQ_IRQHandler},        // IRQ 23
    {I2C1_IRQ_IRQHandler},        // IRQ 24
    {RTC_IRQ_IRQHandler},         // IRQ 25
};
// clang-format on
static_assert(sizeof(__vector_table) == 168, "42 vector table entries");

// Gives every variable its initial value and runs the firmware.
extern "C" [[noreturn]] __attribute__((used)) void starte_firmware() {
  const auto worte = [](const uint32_t *anfang, const uint32_t *ende) {
    return (reinterpret_cast<uintptr_t>(ende) - reinterpret_cast<uintptr_t>(anfang)) / sizeof(uint32_t);
  };
  const uintptr_t daten = worte(__data_start, __data_end);
  for (uintptr_t i = 0; i < daten; ++i) {
    __data_start[i] = __data_load[i];
  }
  const uintptr_t nullen = worte(__bss_start, __bss_end);
  for (uintptr_t i = 0; i < nullen; ++i) {
    __bss_start[i] = 0;
  }
  main();
  for (;;) {
  }
}

// Entry point of the image and reset vector. Sets its own stack from the
// vector table, so it does not depend on the stack it was entered with.
extern "C" [[noreturn]] __attribute__((naked)) void reset_handler() {
  __asm volatile(
      "ldr r0, =%c0      \n"
      "ldr r1, [r0]      \n"
      "msr msp, r1       \n"
      "ldr r2, =%c1      \n"
      "str r0, [r2]      \n"
      "bl starte_firmware\n"
      ".ltorg            \n" ::"i"(VECTOR_TABLE_ADDR),
      "i"(SCB::VTOR));
}
