// Start-up, clocks, board straps, the millisecond system timer, and the
// reference trim potentiometer.

#include "haupt.h"

#include "befehle.h"
#include "f_zaehler.h"
#include "lcd.h"
#include "referenz.h"
#include "reg_zugriff.h"
#include "speicher.h"
#include "usart0.h"
#include "usb.h"

uint32_t SystemCoreClock = 150000000;
uint32_t F_xtal = 12000000;
double f_ref_korrektur = 0.0;
volatile uint8_t adc_flag = 0;
volatile uint32_t ms_takte = 0;

namespace {

constexpr uint32_t STRAP_10MHZ = 14;  // tied low: 10 MHz crystal
constexpr uint32_t STRAP_TURBO = 15;  // tied low: 300 MHz system clock
constexpr uint32_t ALARM_ABSTAND_US = 1000;
constexpr uint32_t START_PHASE_ENDE_US = 2000001;  // first timer value after the start phase
constexpr uint32_t SSI_LEERLAUF_POLLS = 1000;      // SR reads before the flash divider is changed anyway

// The VCO runs at 1500 MHz, inside the 750-1600 MHz the chip allows, for
// both crystals; the post dividers 5 x 2 give 150 MHz, 5 x 1 300 MHz.
constexpr uint32_t VCO_MHZ = 1500;
constexpr uint32_t fbdiv(uint32_t f_xtal) {
  return VCO_MHZ / (f_xtal / 1000000);
}
static_assert(fbdiv(12000000) == 125 && fbdiv(10000000) == 150, "PLL feedback divider for a 1500 MHz VCO");
// before teste_10MHz a 10 MHz crystal runs the VCO at FBDIV 125 x 10 MHz
static_assert(fbdiv(12000000) * 10 >= 750 && fbdiv(12000000) * 10 <= 1600, "VCO inside 750-1600 MHz");
constexpr uint32_t PRIM_150 = PLL_SYS::prim(5, 2);
constexpr uint32_t PRIM_300 = PLL_SYS::prim(5, 1);

void pll_sperre_abwarten() {
  while ((reg_lesen(PLL_SYS::CS) & PLL_SYS::CS_LOCK) == 0) {
  }
}

// Sets a strap pin up as an input with its pull-up and reports whether it
// is tied low. The pull-up stays on afterwards.
bool strap_gesetzt(uint32_t pin) {
  reg_schreiben(IO_BANK0::gpio_ctrl(pin), IO_BANK0::FUNCSEL_SIO);
  reg_setzen(PADS_BANK0::gpio(pin), PADS_BANK0::PUE);
  reg_loeschen(PADS_BANK0::gpio(pin), PADS_BANK0::PDE);
  kurz_warten();
  return (reg_lesen(SIO::GPIO_IN) & (1u << pin)) == 0;
}

// Runs from RAM: the flash cannot be read while its interface is off. No
// interrupt may come in (vectors and handlers are in flash).
IM_RAM void flash_teiler_setzen(uint32_t teiler) {
  const uint32_t maske = irq_sperren();
  // an XIP read still on the line ends within a few flash clocks; the bound
  // keeps an interface that never shows idle from hanging the start
  for (uint32_t polls = 0; polls < SSI_LEERLAUF_POLLS && (reg_lesen(SSI::SR) & SSI::SR_BUSY) != 0; polls++) {
  }
  reg_schreiben(SSI::SSIENR, 0);
  reg_schreiben(SSI::BAUDR, teiler);
  reg_schreiben(SSI::SSIENR, 1);
  irq_wiederherstellen(maske);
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
  reg_schreiben(
      VREG_AND_CHIP_RESET::VREG,
      (VREG_AND_CHIP_RESET::VSEL_1V30 << VREG_AND_CHIP_RESET::VREG_VSEL_LSB) | VREG_AND_CHIP_RESET::VREG_EN);
  kurz_warten();  // core voltage settles; still on the boot ROM's clock

  reg_schreiben(XOSC::CTRL, XOSC::CTRL_FREQ_RANGE_1_15MHZ);
  reg_schreiben(XOSC::STARTUP, 100);  // 100 x 256 crystal cycles
  reg_setzen(XOSC::CTRL, XOSC::CTRL_ENABLE_VALUE);
  while ((reg_lesen(XOSC::STATUS) & XOSC::STATUS_STABLE) == 0) {
  }

  reset_freigeben(RESETS::PLL_SYS);
  reg_schreiben(PLL_SYS::CS, 1);  // REFDIV 1, no bypass
  reg_schreiben(PLL_SYS::FBDIV_INT, fbdiv(F_xtal));
  reg_schreiben(PLL_SYS::PRIM, PRIM_150);
  reg_loeschen(PLL_SYS::PWR, PLL_SYS::PWR_PD | PLL_SYS::PWR_VCOPD);
  pll_sperre_abwarten();
  reg_loeschen(PLL_SYS::PWR, PLL_SYS::PWR_POSTDIVPD);

  reg_schreiben(CLOCKS::CLK_REF_CTRL, CLOCKS::CLK_REF_SRC_XOSC);
  reg_schreiben(CLOCKS::CLK_SYS_CTRL, 0);                     // clk_ref for now, auxiliary source PLL_SYS
  reg_setzen(CLOCKS::CLK_SYS_CTRL, CLOCKS::CLK_SYS_SRC_AUX);  // glitch-free switch to the PLL
  reg_schreiben(CLOCKS::CLK_PERI_CTRL, CLOCKS::CLK_ENABLE);   // AUXSRC 0: clk_sys
  reg_schreiben(CLOCKS::CLK_ADC_CTRL, CLOCKS::CLK_ENABLE | CLOCKS::CLK_ADC_AUXSRC_XOSC);

  reset_freigeben(RESETS::IO_BANK0 | RESETS::PADS_BANK0);
}

// The PLL is retuned with clk_sys on clk_ref (the crystal) and taken back once
// it has locked again, so the processor never runs on an unlocked PLL.
void teste_10MHz() {
  if (!strap_gesetzt(STRAP_10MHZ)) {
    return;
  }
  F_xtal = 10000000;
  reg_loeschen(CLOCKS::CLK_SYS_CTRL, CLOCKS::CLK_SYS_SRC_AUX);
  reg_schreiben(PLL_SYS::FBDIV_INT, fbdiv(F_xtal));
  pll_sperre_abwarten();
  reg_setzen(CLOCKS::CLK_SYS_CTRL, CLOCKS::CLK_SYS_SRC_AUX);
}

// At 300 MHz the flash clock (clk_sys / BAUDR) would be 150 MHz, above what
// QSPI NOR flash is rated for: BAUDR goes from 2 to 4 (75 MHz) first.
void teste_turbo() {
  if (!strap_gesetzt(STRAP_TURBO)) {
    return;
  }
  flash_teiler_setzen(SSI::BAUDR_300MHZ);
  reg_schreiben(PLL_SYS::PRIM, PRIM_300);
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

// Millisecond tick: paces the trim potentiometer readings. Runs from RAM, so
// that it is served while the flash is being written.
extern "C" IM_RAM void TIMER_IRQ_0_IRQHandler() {
  reg_schreiben(TIMER::INTR, TIMER::ALARM_0);
  reg_schreiben(TIMER::ALARM0, reg_lesen(TIMER::TIMELR) + ALARM_ABSTAND_US);
  adc_flag = 1;
  ms_takte = ms_takte + 1;
}

// ---- watchdog -----------------------------------------------------------------

namespace {
// The counter drops by two per microsecond tick (erratum RP2040-E1).
constexpr uint32_t WATCHDOG_LADEWERT = 2 * WATCHDOG_ZEIT_US;
static_assert(WATCHDOG_LADEWERT <= WATCHDOG::LOAD_MAX, "watchdog period fits the 24-bit counter");

// Feeds the watchdog once per millisecond tick the loop sees: a loop that
// stops, or a tick that stops, lets it run out. Passes between two ticks
// touch no register.
void schleife_fuettert() {
  static uint32_t gefuettert_bei = 0;
  const uint32_t jetzt = ms_takte;
  if (jetzt != gefuettert_bei) {
    gefuettert_bei = jetzt;
    watchdog_fuettern();
  }
}
}  // namespace

void watchdog_fuettern() {
  reg_schreiben(WATCHDOG::LOAD, WATCHDOG_LADEWERT);
}

// Needs the tick of init_timer. A watchdog reset restarts every domain but the
// oscillators: the chip boots again from flash, as after power-on.
void init_watchdog() {
  reg_schreiben(PSM::WDSEL, PSM::WDSEL_AUSSER_OSZILLATOREN);
  watchdog_fuettern();
  reg_setzen(WATCHDOG::CTRL, WATCHDOG::CTRL_ENABLE);
}

void watchdog_neustart() {
  reg_schreiben(PSM::WDSEL, PSM::WDSEL_AUSSER_OSZILLATOREN);
  reg_setzen(WATCHDOG::CTRL, WATCHDOG::CTRL_TRIGGER);
  for (;;) {
  }
}

// ---- reference trim potentiometer on GPIO26 (ADC input 0) -------------------

namespace {
constexpr uint32_t POTI_PIN = 26;
constexpr int32_t ADC_MITTE = 2047;           // reading for zero trim
constexpr int32_t FILTER_LAENGE = 30;         // time constant in updates
constexpr uint32_t OFFEN_MIT_PULLUP = 4001;   // an open pin reads at least this with its pull-up
constexpr uint32_t OFFEN_MIT_PULLDOWN = 100;  // ... and below this with its pull-down
}  // namespace

void init_adc0() {
  reset_freigeben(RESETS::ADC);
  reg_schreiben(ADC::CS, ADC::CS_EN | ADC::CS_START_MANY);    // input 0, free-running
  reg_schreiben(PADS_BANK0::gpio(POTI_PIN), PADS_BANK0::OD);  // analog: no driver, no input, no pulls
}

namespace {
uint32_t get_adc0() {
  return reg_lesen(ADC::RESULT);
}
}  // namespace

// One pass of the trim: a presence test at the first call, then one filtered
// reading per millisecond flag while a potentiometer is fitted.
void teste_abgleich() {
  static int32_t summe = 0;
  static uint32_t init = 0;
  static uint32_t poti_vorhanden = 0;
  static uint32_t filter_laeuft = 0;

  if (init == 0) {
    // An open pin follows whichever pull is on; a potentiometer holds the
    // wiper voltage against at least one of them.
    const uint32_t pad = PADS_BANK0::gpio(POTI_PIN);
    reg_setzen(pad, PADS_BANK0::PUE);
    kurz_warten();
    if (get_adc0() < OFFEN_MIT_PULLUP) {
      poti_vorhanden = 1;
    }
    reg_loeschen(pad, PADS_BANK0::PUE);
    reg_setzen(pad, PADS_BANK0::PDE);
    kurz_warten();
    if (get_adc0() >= OFFEN_MIT_PULLDOWN) {
      poti_vorhanden = 1;
    }
    reg_loeschen(pad, PADS_BANK0::PDE);
    kurz_warten();  // the wiper settles without the pull-down before the first reading
    init = 1;
  }

  if (adc_flag == 0 || poti_vorhanden != 1) {
    return;
  }
  adc_flag = 0;
  const int32_t abweichung = static_cast<int32_t>(get_adc0()) - ADC_MITTE;
  if (filter_laeuft == 0) {
    // Start the filter at rest on the first reading, so the first
    // corrections carry no transient of an arbitrary start value.
    summe = FILTER_LAENGE * abweichung;
    filter_laeuft = 1;
  }
  summe = summe - summe / FILTER_LAENGE + abweichung;
  // 0.01 ppm of the system clock per ADC count away from mid-scale
  f_ref_korrektur = ((static_cast<double>(summe) * static_cast<double>(SystemCoreClock)) / 30.0) * 1e-8;
}

int main() {
  init_clock();
  teste_10MHz();
  teste_turbo();
  init_timer();
  init_watchdog();
  // after init_timer, so that the system timer starts at the same phase of
  // the clock as without them
  einstellungen_laden();  // an erased settings area leaves the build values
  flash_kennung_lesen();
  init_adc0();
  init_uart0();
  befehle_init();
  usb_init();  // with the flash's unique ID at hand: it is the serial number
  lcd_init();  // 1.5 s with a dead display
  watchdog_fuettern();
  lcd_zeile1("Ravo Varek-Tolum");
  lcd_zeile2("V1.0x 2022-05-14");
  watchdog_fuettern();
  ausgabe_sperre = 1;          // the splash stays while the measurement starts
  lcd_warteschlange_an(true);  // from here on the display is written between passes

  F1_messung(1);
  // start phase: two seconds from init_timer, results go to the serial line only
  while (ausgabe_sperre != 0 && reg_lesen(TIMER::TIMELR) < START_PHASE_ENDE_US) {
    F1_messung(0);
    schleife_fuettert();
    referenz_bearbeiten();
    befehle_bearbeiten();
    lcd_bedienen();
  }
  ausgabe_sperre = 0;
  update_LCD = 1;

  for (;;) {
    F1_messung(0);
    teste_abgleich();
    schleife_fuettert();
    referenz_bearbeiten();
    befehle_bearbeiten();
    lcd_bedienen();
  }
}
