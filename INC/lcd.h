// Display module (LCD_RP2040): an HD44780-type character display in 4-bit
// mode and its contrast output; what other modules use of it.
#pragma once

#include <cstdint>

extern uint8_t lcd_breite;     // columns: 16 or 20 (build option)
extern uint8_t lcd_kontrast;   // contrast duty in percent
extern uint8_t lcd_vorhanden;  // 0: no display fitted, the line writers send nothing
// set-DDRAM-address command of column 0 of each line (1 to 4), minus one,
// and where a 16-character label of each line begins
extern uint8_t zeilen_tab[5];
extern uint8_t lcd_zeile_start[5];

void delay_us(uint32_t us);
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
