// Main module (main_rp2040): start-up, clocks and straps, the system timer,
// the watchdog and the trim potentiometer; what other modules use of it.
#pragma once

#include <cstdint>

extern uint32_t SystemCoreClock;   // the system clock in Hz: 150 MHz, 300 MHz with the turbo strap
extern uint32_t F_xtal;            // the crystal in Hz: 12 MHz, 10 MHz with its strap
extern double f_ref_korrektur;     // the trim's correction of SystemCoreClock, Hz
extern volatile uint8_t adc_flag;  // set once per millisecond tick, taken by teste_abgleich

void kurz_warten();
void init_clock();
// The straps are read and acted on here: teste_10MHz retunes the PLL for a
// 10 MHz crystal, teste_turbo switches to 300 MHz (each only with its strap
// tied low).
void teste_10MHz();
void teste_turbo();
void init_timer();
void init_adc0();
// One pass of the trim: detects the potentiometer once, then filters one
// reading per millisecond flag into f_ref_korrektur.
void teste_abgleich();

// Hardware watchdog: restarts the whole chip as after power-on unless it is fed
// within WATCHDOG_ZEIT_US. The main loop feeds it; an operation that may take
// longer than a main-loop pass (flash erase) feeds it before it starts.
// 3 s: twice the longest legitimate stretch without a pass (lcd_init with a
// dead display, 1.5 s); a pass with a stuck display takes about 1.5 ms (the
// display's slice, LCD_RP2040).
constexpr uint32_t WATCHDOG_ZEIT_US = 3000000;
extern volatile uint32_t ms_takte;  // millisecond ticks since init_timer
void init_watchdog();
void watchdog_fuettern();
[[noreturn]] void watchdog_neustart();  // restart at once (default handlers)

// the millisecond tick (vector table)
extern "C" void TIMER_IRQ_0_IRQHandler();
