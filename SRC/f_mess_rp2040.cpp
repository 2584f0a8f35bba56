// Frequency measurement: edge capture by PIO and DMA, the gate tick, the
// evaluation of each gate, value texts and the presentation of results.

#include <cstdint>

#include "einstellungen.h"
#include "f_zaehler.h"
#include "reg_zugriff.h"

// settings (build options, see einstellungen.h)
uint32_t F1_messzeit = EINST_F1_MESSZEIT;
uint32_t F1_timeout = EINST_F1_TIMEOUT;
uint32_t F1_stellen = EINST_F1_STELLEN;
int8_t F1_vorteiler_aktiv = EINST_F1_VORTEILER_AKTIV;
uint32_t F1_faktor = EINST_F1_FAKTOR;
uint32_t F1_upm_divisor = EINST_F1_UPM_DIVISOR;
uint32_t led_zeit = EINST_LED_ZEIT;
int8_t ser_ausgabe_kanal = EINST_SER_AUSGABE_KANAL;
int8_t anzeige_funktion = EINST_ANZEIGE_FUNKTION;
int8_t nur_MHz = EINST_NUR_MHZ;
int8_t anzeige_format = EINST_ANZEIGE_FORMAT;

// measurement state
volatile uint32_t F1_time_stamp = 0;
volatile uint32_t F1_mess_dauer = 0;
volatile uint32_t F1_timeout_counter = 0;
volatile uint32_t led_count = 0;
uint32_t F1_start_zeit = 0;
uint32_t F1_end_zeit = 0;
uint32_t F1_mess_zeit = 0;
uint32_t F1_start_ereignis = 0;
uint32_t F1_end_ereignis = 0;
uint32_t F1_mess_ereignisse = 0;
double F1_ergebnis = 0.0;
volatile uint8_t F1_messwert_vorhanden = 0;
int8_t update_LCD = 0;
int8_t ausgabe_sperre = 0;

namespace {
constexpr uint32_t LED_PIN = 25;
}

// Count reload: after 2^32 - 1 time stamps channel 0 has stopped. A trigger
// write restarts it with the count reloaded; time stamps that arrived in the
// meantime wait in the FIFO and are moved at once.
extern "C" void DMA_IRQ_0_IRQHandler() {
  if ((reg_lesen(DMA::INTR) & DMA::CH0) != 0) {
    reg_schreiben(DMA::INTS0, DMA::CH0);
    reg_setzen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);
    dsb_barriere();
  }
}

// Gate tick, once per wrap of PWM slice 0 (about 1.0013 ms): paces the gate,
// watches the time stamp for standstill and times the LED.
extern "C" void PWM_IRQ_WRAP_IRQHandler() {
  static uint32_t F1_time_stamp_old = 0;
  if ((reg_lesen(PWM::INTS) & 1u) != 0) {
    reg_schreiben(PWM::INTR, 1u);
    F1_mess_dauer = F1_mess_dauer + 1;
    F1_timeout_counter = F1_timeout_counter + 1;
    const uint32_t stempel = F1_time_stamp;
    if (stempel != F1_time_stamp_old) {
      F1_time_stamp_old = stempel;
      F1_timeout_counter = 0;
    }
    if (led_count != 0) {
      reg_schreiben(SIO::GPIO_OUT_SET, 1u << LED_PIN);
      led_count = led_count - 1;
      if (led_count == 0) {
        reg_schreiben(SIO::GPIO_OUT_CLR, 1u << LED_PIN);
      }
    }
  }
  dsb_barriere();
}
