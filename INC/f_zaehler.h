// Shared declarations of the counter firmware: the settings, the state the
// modules share, and every module's functions.
#pragma once

#include <cstdint>

// ---- measurement module (f_mess_rp2040) ------------------------------------

enum zeige : int8_t { F_UND_P = 0, FREQUENZ = 1, PERIODE = 2, DREHZAHL = 3 };
enum anzeige : char { WANDEL_F = 0, WANDEL_P = 1, WANDEL_D = 2 };
enum ausgabe_kanal : int8_t { F1 = 0, P1 = 1, UPM1 = 2 };

// settings
extern uint32_t F1_messzeit;
extern uint32_t F1_timeout;
extern uint32_t F1_stellen;
extern int8_t F1_vorteiler_aktiv;
extern uint32_t F1_faktor;
extern uint32_t F1_upm_divisor;
extern uint32_t led_zeit;
extern int8_t ser_ausgabe_kanal;
extern int8_t anzeige_funktion;
extern int8_t nur_MHz;
extern int8_t anzeige_format;
extern int8_t ser_ausgabe_an;  // 0: no result lines on the serial port (the rest goes on)

// state; F1_time_stamp is written by DMA at any moment
extern volatile uint32_t F1_time_stamp;
extern volatile uint32_t F1_mess_dauer;
extern volatile uint32_t F1_timeout_counter;
extern volatile uint32_t led_count;
extern uint32_t F1_start_zeit;
extern uint32_t F1_end_zeit;
extern uint32_t F1_mess_zeit;
extern uint32_t F1_start_ereignis;
extern uint32_t F1_end_ereignis;
extern uint32_t F1_mess_ereignisse;
extern double F1_ergebnis;
extern volatile uint8_t F1_messwert_vorhanden;
extern int8_t update_LCD;
extern int8_t ausgabe_sperre;
// 1: the last gate was over-range (edges lost or too close); F1_ergebnis is
// then +infinity, shown and sent as "Ueberlauf"
extern uint8_t F1_ueberlauf;
// count reloads of DMA channel 0 done by DMA_IRQ_0_IRQHandler
extern volatile uint32_t F1_nachladungen;
// accepted results and (re)starts of the measurement so far; F1_ergebnis
// and F1_letztes_ergebnis hold an accepted result while F1_ergebnis_gueltig
// is 1
extern uint32_t F1_ergebnis_nr;
extern uint32_t F1_neustarts;
extern uint8_t F1_ergebnis_gueltig;

// How a gate became a value.
enum class mess_methode : uint8_t { ZWEI_STEMPEL, KLEINSTE_QUADRATE };

// One accepted result, as the evaluation hands it to its presenters: the
// serial line and the display (at once), FETCh? and READ? (the copy in
// F1_letztes_ergebnis).
struct messergebnis {
  double wert;      // frequency in Hz, prescaler and time base applied; +infinity over range
  double relativ;   // its relative standard uncertainty
  uint32_t nr;      // F1_ergebnis_nr when it was accepted
  uint8_t stellen;  // significant digits it supports (two time stamps: the set digits)
  bool ueberlauf;   // over range: no value, every text of it reads "Ueberlauf"
  mess_methode methode;
};
extern messergebnis F1_letztes_ergebnis;
// The digits a result is shown with: the set digits for two time stamps;
// for least squares those it supports, as many as a display line holds.
uint8_t gezeigte_stellen(const messergebnis &e);

constexpr int TEXT_PUFFER = 50;  // every value text buffer
extern const double rundung[16];
extern const char f_dim[2][10][6];
extern const char u_dim[2][5][6];

void init_F1_timer();
void init_dma_pio0();
void init_PIO0();
void get_time_count(uint32_t *time, uint32_t *count);
void F1_messung(uint8_t init_timer);
// How a value text is written besides its kind and digits.
struct text_form {
  bool exponent;  // the unit as an exponent suffix ("E+3") instead of its name (" kHz")
  bool komma;     // a decimal comma instead of the point
  bool nur_mhz;   // frequencies always in MHz
};
text_form anzeige_text_form();                            // as set: display and result lines
constexpr text_form ANTWORT_FORM = {true, false, false};  // replies: exponent, point
void wandel_Fx(const char *header, double x, anzeige zeige_periode, char *s, uint8_t stellen, text_form form);
void Fx_str_mittig(const char *header, double x, anzeige zeige_periode, char *s, uint8_t stellen,
                   text_form form);

// ---- main module (main_rp2040) ---------------------------------------------

extern uint32_t SystemCoreClock;
extern uint32_t F_xtal;
extern double f_ref_korrektur;
extern volatile uint8_t adc_flag;

void kurz_warten();
void init_clock();
void teste_10MHz();
void teste_turbo();
void flash_teiler_setzen(uint32_t teiler);
void init_timer();
void init_adc0();
uint32_t get_adc0();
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

// ---- display module (LCD_RP2040) -------------------------------------------

extern uint8_t lcd_breite;
extern uint8_t lcd_kontrast;
extern uint8_t lcd_vorhanden;
extern uint8_t zeilen_tab[5];
extern uint8_t lcd_zeile_start[5];

void delay_us(uint32_t us);
void lcd_impuls();
void lcd_nibble(int8_t c);
uint8_t lcd_lesen();
uint8_t lcd_status();
// One transfer, waiting on the busy flag first (bounded): for lcd_init,
// before anything is queued.
void lcd_out(int8_t z, int8_t mode);
inline void lcd_cmd(uint8_t z) {
  lcd_out(static_cast<int8_t>(z), 0);
}
inline void lcd_zeichen(char z) {
  lcd_out(static_cast<int8_t>(z), 1);
}
// The writers below wait on each transfer as lcd_out does until
// lcd_warteschlange_an(true) (the main loop); from then on they queue each
// text as one piece and send what the display takes at once, and
// lcd_bedienen() sends the rest from the main loop, a bounded slice of
// status reads per pass.
void lcd_warteschlange_an(bool an);
extern uint16_t lcd_wartend;  // transfers queued
void lcd_weiter();
inline void lcd_bedienen() {
  if (lcd_wartend != 0) {
    lcd_weiter();
  }
}
void lcd_string(const char *s);
void lcd_text(uint8_t befehl, const char *s);  // the text at a set-DDRAM-address command
void lcd_init_nibble(int8_t c);
void init_zeilen_breite(uint8_t breite);
void setze_kontrast(uint8_t wert);
uint8_t lcd_init();
void lcd_zeile1(const char *s);
void lcd_zeile2(const char *s);
void lcd_messwert_zeile1(const char *s);
void lcd_messwert_zeile2(const char *s);
void loesche_lcd_zeile(uint8_t zeile, uint8_t n);
void loesche_lcd_zeile12();
void loesche_lcd_zeile34();

// ---- serial module (usart0) ------------------------------------------------

void init_uart0();
void set_baudrate0(uint32_t baud);
void sende_str0(const char *s);
void uart0_putc(int zeichen);

// ---- interrupt and exception handlers (vector table) -------------------------

extern "C" {
void TIMER_IRQ_0_IRQHandler();
void PWM_IRQ_WRAP_IRQHandler();
void DMA_IRQ_0_IRQHandler();
}
