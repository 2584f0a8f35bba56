// Start-up, clocks, board straps, the millisecond system timer, and the
// reference trim potentiometer.

#include "einstellungen.h"
#include "f_zaehler.h"
#include "reg_zugriff.h"

uint32_t SystemCoreClock = 150000000;
uint32_t F_xtal = 12000000;
double f_ref_korrektur = 0.0;
volatile uint8_t adc_flag = 0;

namespace {

constexpr uint32_t STRAP_10MHZ = 14;   // tied low: 10 MHz crystal
constexpr uint32_t STRAP_TURBO = 15;   // tied low: 300 MHz system clock
constexpr uint32_t ALARM_ABSTAND_US = 1000;

constexpr uint32_t fbdiv(uint32_t system_clock, uint32_t f_xtal) { return (system_clock * 4) / f_xtal; }
static_assert(fbdiv(150000000, 12000000) == 50 && fbdiv(150000000, 10000000) == 60,
              "PLL feedback divider for a 600 MHz VCO");

// Sets a strap pin up as an input with its pull-up and reports whether it
// is tied low. The pull-up stays on afterwards.
bool strap_gesetzt(uint32_t pin) {
  reg_schreiben(IO_BANK0::gpio_ctrl(pin), IO_BANK0::FUNCSEL_SIO);
  reg_setzen(PADS_BANK0::gpio(pin), PADS_BANK0::PUE);
  reg_loeschen(PADS_BANK0::gpio(pin), PADS_BANK0::PDE);
  kurz_warten();
  return (reg_lesen(SIO::GPIO_IN) & (1u << pin)) == 0;
}

}  // namespace

// Short uncalibrated wait: 10001 decrements of a volatile counter.
void kurz_warten() {
  volatile int i = 10000;
  int geprueft = 0;
  do {
    geprueft = i;
    i = geprueft - 1;
  } while (geprueft != 0);
}

void init_clock() {
  reg_schreiben(VREG_AND_CHIP_RESET::VREG,
                (VREG_AND_CHIP_RESET::VSEL_1V30 << VREG_AND_CHIP_RESET::VREG_VSEL_LSB) |
                    VREG_AND_CHIP_RESET::VREG_EN);
  kurz_warten();  // core voltage settles; still on the boot ROM's clock

  reg_schreiben(XOSC::CTRL, XOSC::CTRL_FREQ_RANGE_1_15MHZ);
  reg_schreiben(XOSC::STARTUP, 100);  // 100 x 256 crystal cycles
  reg_setzen(XOSC::CTRL, XOSC::CTRL_ENABLE_VALUE);
  while ((reg_lesen(XOSC::STATUS) & XOSC::STATUS_STABLE) == 0) {
  }

  reset_freigeben(RESETS::PLL_SYS);
  reg_schreiben(PLL_SYS::CS, 1);  // REFDIV 1, no bypass
  reg_schreiben(PLL_SYS::FBDIV_INT, fbdiv(SystemCoreClock, F_xtal));
  reg_schreiben(PLL_SYS::PRIM, PLL_SYS::prim(2, 2));
  reg_loeschen(PLL_SYS::PWR, PLL_SYS::PWR_PD | PLL_SYS::PWR_VCOPD);
  while ((reg_lesen(PLL_SYS::CS) & PLL_SYS::CS_LOCK) == 0) {
  }
  reg_loeschen(PLL_SYS::PWR, PLL_SYS::PWR_POSTDIVPD);

  reg_schreiben(CLOCKS::CLK_REF_CTRL, CLOCKS::CLK_REF_SRC_XOSC);
  reg_schreiben(CLOCKS::CLK_SYS_CTRL, 0);  // clk_ref for now, auxiliary source PLL_SYS
  reg_setzen(CLOCKS::CLK_SYS_CTRL, CLOCKS::CLK_SYS_SRC_AUX);  // glitch-free switch to the PLL
  reg_schreiben(CLOCKS::CLK_PERI_CTRL, CLOCKS::CLK_ENABLE | CLOCKS::CLK_PERI_AUXSRC_CLK_SYS);
  reg_schreiben(CLOCKS::CLK_ADC_CTRL, CLOCKS::CLK_ENABLE | CLOCKS::CLK_ADC_AUXSRC_XOSC);

  reset_freigeben(RESETS::IO_BANK0 | RESETS::PADS_BANK0);
}

// Must run while SystemCoreClock still holds 150 MHz: SystemCoreClock x 4 is
// then the VCO frequency.
void teste_10MHz() {
  if (!strap_gesetzt(STRAP_10MHZ)) {
    return;
  }
  F_xtal = 10000000;
  reg_schreiben(PLL_SYS::FBDIV_INT, fbdiv(SystemCoreClock, F_xtal));
  while ((reg_lesen(PLL_SYS::CS) & PLL_SYS::CS_LOCK) == 0) {
  }
}

void teste_turbo() {
  if (!strap_gesetzt(STRAP_TURBO)) {
    return;
  }
  reg_schreiben(PLL_SYS::PRIM, PLL_SYS::prim(2, 1));
  SystemCoreClock <<= 1;
}

void init_timer() {
  reset_freigeben(RESETS::TIMER);
  nvic_freigeben(TIMER_IRQ_0_IRQn, 0xC0);
  // one timer tick per microsecond of clk_ref, the crystal
  reg_schreiben(WATCHDOG::TICK, (F_xtal / 1000000) | WATCHDOG::TICK_ENABLE);
  reg_schreiben(TIMER::TIMELW, 0);  // the low word is taken over with the high word
  reg_schreiben(TIMER::TIMEHW, 0);
  reg_schreiben(TIMER::ALARM0, reg_lesen(TIMER::TIMELR) + ALARM_ABSTAND_US);
  reg_schreiben(TIMER::INTE, TIMER::ALARM_0);
}

// Millisecond tick: paces the trim potentiometer readings.
extern "C" void TIMER_IRQ_0_IRQHandler() {
  reg_schreiben(TIMER::INTR, TIMER::ALARM_0);
  reg_schreiben(TIMER::ALARM0, reg_lesen(TIMER::TIMELR) + ALARM_ABSTAND_US);
  adc_flag = 1;
}

int main() {
  init_clock();
  teste_10MHz();
  teste_turbo();
  init_timer();
  for (;;) {
  }
}
