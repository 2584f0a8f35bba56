// Character display: 4-bit bus with busy-flag handshake, initialisation,
// line geometry, contrast and the line writers.

#include <cstdint>

#include "einstellungen.h"
#include "f_zaehler.h"
#include "reg_zugriff.h"

uint8_t lcd_breite = EINST_LCD_BREITE;
uint8_t lcd_kontrast = EINST_LCD_KONTRAST;
uint8_t lcd_vorhanden = EINST_LCD_VORHANDEN;

// set-DDRAM-address command of column 0 of each line, minus one; lines 3 and 4
// are set from the width
uint8_t zeilen_tab[5] = {0x00, 0x7F, 0xBF, 0x7F, 0xBF};
// set-DDRAM-address command where a 16-character label of each line begins
uint8_t lcd_zeile_start[5] = {0, 0, 0, 0, 0};
