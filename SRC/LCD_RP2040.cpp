// Character display: 4-bit bus with busy-flag handshake, initialisation,
// line geometry, contrast and the line writers.
//
// Once the main loop runs (lcd_warteschlange_an), the writers go through a
// queue of transfers: a display that answers its busy flag takes them at
// once, in the same order and with the same bus traffic as before; one that
// stays busy (dead, unplugged, D7 held high) gets them from the main loop, a
// slice of status reads per pass, each transfer after at most
// BUSY_LESUNGEN_MAX reads as before, so that commands and results never wait
// for it. Meanwhile a newer text for the same cells takes the place of one
// still waiting, so the queue holds one text per line and the screen follows
// the latest values. Before that (set-up and splash) each transfer waits.

#include "lcd.h"

#include <cstdint>
#include <cstring>

#include "einstellungen.h"
#include "haupt.h"
#include "reg_zugriff.h"

uint8_t lcd_breite = EINST_LCD_BREITE;
uint8_t lcd_kontrast = EINST_LCD_KONTRAST;
uint8_t lcd_vorhanden = EINST_LCD_VORHANDEN;

// set-DDRAM-address command of column 0 of each line, minus one; lines 3 and 4
// are set from the width
uint8_t zeilen_tab[5] = {0x00, 0x7F, 0xBF, 0x7F, 0xBF};
// set-DDRAM-address command where a 16-character label of each line begins
uint8_t lcd_zeile_start[5] = {0, 0, 0, 0, 0};
uint16_t lcd_wartend = 0;

namespace {

// bus pins, GPIO6 to GPIO13
constexpr uint32_t KONTRAST_PIN = 6;
constexpr uint32_t RS = 1u << 7;
constexpr uint32_t RW = 1u << 8;
constexpr uint32_t E = 1u << 9;
constexpr uint32_t D_LSB = 10;
constexpr uint32_t DATEN = 0xFu << D_LSB;  // D4-D7
constexpr uint32_t ERSTER_BUS_PIN = 7;
constexpr uint32_t LETZTER_BUS_PIN = 13;
static_assert(DATEN == 0x3C00 && (RS | RW | E) == 0x380, "display bus on GPIO7-GPIO13");

constexpr uint8_t BUSY = 0x80;

// PWM slice 1 times delay_us: divider 1.0 from reset, one count per clk_sys cycle.
constexpr uint32_t DELAY_SLICE_WRAP = 1u << 1;  // its bit in PWM INTR
constexpr uint32_t DELAY_TOP_START = 70;

// Bound of the busy wait, in status reads per transfer. Within a chain of
// delay_us(1) calls each call after the first lasts at least one full period
// (1 us + 1 cycle) plus the short 71-cycle period: the call before it left TOP
// at the full value, so the first wrap it can count is one full period after
// the last wrap of its predecessor. A status read makes seven such calls, so
// BUSY_LESUNGEN_MAX reads cover at least 7 * 1500 - 1 us = 10.5 ms at any
// clock (measured 18 ms at 150 MHz, 13 ms at 300 MHz), well above the 1.52 ms of the
// slowest controller instruction. When the bound runs out the byte is sent
// anyway, so a dead display or a D7 line held high cannot stop the main loop.
constexpr uint32_t BUSY_LESUNGEN_MAX = 1500;
constexpr uint32_t DELAY_AUFRUFE_JE_STATUS = 7;
static_assert(BUSY_LESUNGEN_MAX * DELAY_AUFRUFE_JE_STATUS - 1 >= 10000, "busy wait bound covers 10 ms");

// Status reads per call of lcd_weiter (about 1.5 ms at 12 us a read): a
// piece of a working display's line (four reads a character) goes out in one
// call, a stuck display holds a pass no longer than this.
constexpr uint32_t SCHEIBE_LESUNGEN = 128;

// The queue: a label redraw of a 20x4 display with its values and lines 3
// and 4 is 8 pieces of 21 transfers. Each entry is the byte, RS, and whether
// it begins a piece.
constexpr uint16_t AUFTRAG_PLAETZE = 256;
constexpr uint16_t AUFTRAG_DATEN = 0x100;   // RS high: a character, not a command
constexpr uint16_t AUFTRAG_ANFANG = 0x200;  // the first transfer of a piece
constexpr uint8_t DDRAM_ADRESSE = 0x7F;     // of a set-DDRAM-address command
OHNE_ANFANGSWERT uint16_t auftraege[AUFTRAG_PLAETZE];
uint16_t auftrag_ende = 0;       // the oldest transfer waiting
uint32_t kopf_lesungen = 0;      // status reads spent on it so far
uint32_t stuecke_verworfen = 0;  // pieces the full queue could not take
bool nebenbei = false;           // the writers queue (main loop) instead of waiting

constexpr uint32_t INIT_WARTEN_US = 50000;
constexpr uint32_t NIBBLE_WARTEN_US = 10000;

// function set 4-bit, 2 lines, 5x8 font (twice); display off; increment;
// 0x17 = character mode and power on for WS0010 OLEDs, cursor right on an
// HD44780 (undone by the clear); clear; home; display on; clear
constexpr uint8_t INIT_BEFEHLE[] = {0x28, 0x28, 0x08, 0x06, 0x17, 0x01, 0x02, 0x0C, 0x01};

// Columns a 16-character label is moved right on a wider display, plus one
// for the minus-one of zeilen_tab.
constexpr int label_versatz(int breite) {
  return breite == 16 ? 1 : (breite - 16) / 2 + 1;
}
static_assert(label_versatz(16) == 1 && label_versatz(20) == 3, "labels centred");

constexpr uint32_t KONTRAST_TOP = 99;  // 100 counts per period
constexpr uint32_t KONTRAST_ZAEHLTAKT_HZ = 10000000;
constexpr uint32_t kontrast_teiler(uint32_t system_clock) {
  return system_clock / 1000000 / (KONTRAST_ZAEHLTAKT_HZ / 1000000);
}
static_assert(kontrast_teiler(150000000) == 15 && kontrast_teiler(300000000) == 30, "contrast at 100 kHz");
constexpr uint8_t KONTRAST_MAX = 50;
constexpr uint8_t KONTRAST_ERSATZ = 30;

void bus_setzen(uint32_t maske) {
  reg_schreiben(SIO::GPIO_OUT_SET, maske);
}
void bus_loeschen(uint32_t maske) {
  reg_schreiben(SIO::GPIO_OUT_CLR, maske);
}
uint8_t daten_lesen() {
  return static_cast<uint8_t>((reg_lesen(SIO::GPIO_IN) & DATEN) >> D_LSB);
}

}  // namespace

void delay_us(uint32_t us) {
  reset_freigeben(RESETS::PWM);
  reg_schreiben(PWM::CH1_TOP, DELAY_TOP_START);
  reg_schreiben(PWM::CH1_CSR, PWM::CSR_EN);
  // us + 1 wraps. A running slice takes a new TOP only at its next wrap.
  uint32_t geprueft = 0;
  do {
    reg_schreiben(PWM::INTR, DELAY_SLICE_WRAP);
    // The division runs in software and takes about as long as the 71-cycle
    // period: done while waiting, so the new TOP is written right after the
    // wrap and is in place for the next one.
    const uint32_t top = SystemCoreClock / 1000000;
    while ((reg_lesen(PWM::INTR) & DELAY_SLICE_WRAP) == 0) {
    }
    reg_schreiben(PWM::CH1_TOP, top);
    geprueft = us;
    --us;
  } while (geprueft != 0);
}

namespace {

void lcd_impuls() {
  delay_us(1);
  bus_setzen(E);
  delay_us(1);
  bus_loeschen(E);
  delay_us(1);
}

// RS and R/W are left as the caller set them.
void lcd_nibble(int8_t c) {
  bus_loeschen(DATEN);
  bus_setzen(static_cast<uint32_t>(static_cast<uint8_t>(c) >> 4) << D_LSB);
  lcd_impuls();
}

// One read cycle in the register RS selects. The data lines are released
// before R/W asks the controller to drive them.
uint8_t lcd_lesen() {
  reg_schreiben(SIO::GPIO_OE_CLR, DATEN);
  bus_setzen(RW);
  delay_us(1);
  bus_setzen(E);
  delay_us(1);
  const uint8_t hoch = daten_lesen();
  bus_loeschen(E);
  delay_us(1);
  bus_setzen(E);
  delay_us(1);
  const uint8_t tief = daten_lesen();
  bus_loeschen(E);
  bus_loeschen(RW);
  delay_us(1);
  reg_schreiben(SIO::GPIO_OE_SET, DATEN);  // drives the last nibble written again
  delay_us(1);
  return static_cast<uint8_t>((hoch << 4) | tief);
}

}  // namespace

uint8_t lcd_status() {
  bus_loeschen(RS);
  delay_us(1);
  return lcd_lesen();
}

namespace {
void uebertragen(int8_t z, int8_t mode) {
  if (mode != 0) {
    bus_setzen(RS);
  } else {
    bus_loeschen(RS);
  }
  lcd_nibble(z);
  lcd_nibble(static_cast<int8_t>(static_cast<uint8_t>(z) << 4));
}
}  // namespace

// Nothing waits after the write: the next transfer's busy wait covers the
// controller's execution time.
void lcd_out(int8_t z, int8_t mode) {
  uint32_t lesungen = 1;
  while ((lcd_status() & BUSY) != 0 && lesungen < BUSY_LESUNGEN_MAX) {
    ++lesungen;
  }
  uebertragen(z, mode);
}

// The queue's transfers for up to SCHEIBE_LESUNGEN status reads: each one
// when the display is no longer busy, or when its reads are used up.
void lcd_weiter() {
  for (uint32_t lesungen = 0; lcd_wartend != 0 && lesungen < SCHEIBE_LESUNGEN; ++lesungen) {
    ++kopf_lesungen;
    if ((lcd_status() & BUSY) != 0 && kopf_lesungen < BUSY_LESUNGEN_MAX) {
      continue;
    }
    const uint16_t a = auftraege[auftrag_ende % AUFTRAG_PLAETZE];
    auftrag_ende = static_cast<uint16_t>(auftrag_ende + 1u);
    --lcd_wartend;
    kopf_lesungen = 0;
    uebertragen(static_cast<int8_t>(a & 0xFFu), (a & AUFTRAG_DATEN) != 0 ? 1 : 0);
  }
}

void lcd_warteschlange_an(bool an) {
  nebenbei = an;
}

namespace {
uint16_t platz(uint32_t i) {
  return static_cast<uint16_t>((auftrag_ende + i) % AUFTRAG_PLAETZE);
}

void einreihen(uint16_t a) {
  auftraege[platz(lcd_wartend)] = a;
  ++lcd_wartend;
}

// The text of a piece from entry i on: s, then `leer` blanks.
void text_eintragen(uint32_t i, const char *s, uint32_t leer) {
  for (; *s != '\0'; ++s, ++i) {
    auftraege[platz(i)] = static_cast<uint16_t>(AUFTRAG_DATEN | static_cast<uint8_t>(*s));
  }
  for (; leer != 0; --leer, ++i) {
    auftraege[platz(i)] = AUFTRAG_DATEN | ' ';
  }
}

// A piece waiting untouched for the same cells (same address command, same
// length) with no later piece on any of them takes the new text: the screen
// ends as if the new piece had come behind everything. The search stops at
// a piece partly sent or without an address.
bool ersetzen(uint8_t befehl, uint32_t n, const char *s, uint32_t leer) {
  const uint32_t von = befehl & DDRAM_ADRESSE;
  const uint32_t bis = von + n - 1;  // n - 1 characters
  uint32_t laenge = 0;
  for (uint32_t i = lcd_wartend; i > 0; --i) {
    const uint16_t a = auftraege[platz(i - 1)];
    ++laenge;
    if ((a & AUFTRAG_ANFANG) == 0) {
      continue;
    }
    if ((a & AUFTRAG_DATEN) != 0) {
      return false;
    }
    const uint32_t a_von = a & DDRAM_ADRESSE;
    if ((a & 0xFFu) == befehl && laenge == n) {
      text_eintragen(i, s, leer);
      return true;
    }
    if (a_von < bis && von < a_von + laenge - 1) {
      return false;  // a later piece on some of the same cells
    }
    laenge = 0;
  }
  return false;
}

// One piece: an address command (befehl, if mit_befehl), the text, then
// `leer` blanks. Before the main loop each transfer waits on the display.
// Queued whole or not at all, so that no character lands at another piece's
// address; sent at once as far as the display takes it when nothing was
// waiting before, otherwise behind the rest, from the main loop.
void stueck(bool mit_befehl, uint8_t befehl, const char *s, uint32_t leer) {
  if (!nebenbei) {
    if (mit_befehl) {
      lcd_cmd(befehl);
    }
    for (; *s != '\0'; ++s) {
      lcd_zeichen(*s);
    }
    for (; leer != 0; --leer) {
      lcd_zeichen(' ');
    }
    return;
  }
  const uint32_t n = (mit_befehl ? 1u : 0u) + static_cast<uint32_t>(std::strlen(s)) + leer;
  if (n == 0 || (mit_befehl && ersetzen(befehl, n, s, leer))) {
    return;
  }
  if (n > static_cast<uint32_t>(AUFTRAG_PLAETZE - lcd_wartend)) {
    ++stuecke_verworfen;
    return;
  }
  const bool war_leer = lcd_wartend == 0;
  const uint32_t anfang = lcd_wartend;
  if (mit_befehl) {
    einreihen(befehl);
  }
  lcd_wartend = static_cast<uint16_t>(lcd_wartend + n - (mit_befehl ? 1u : 0u));
  text_eintragen(mit_befehl ? anfang + 1 : anfang, s, leer);
  auftraege[platz(anfang)] |= AUFTRAG_ANFANG;
  if (war_leer) {
    lcd_weiter();
  }
}
}  // namespace

void lcd_string(const char *s) {
  if (lcd_vorhanden == 0) {
    return;
  }
  stueck(false, 0, s, 0);
}

void lcd_text(uint8_t befehl, const char *s) {
  if (lcd_vorhanden == 0) {
    return;
  }
  stueck(true, befehl, s, 0);
}

// Before the interface width is set the controller cannot be polled. RS and
// R/W are still low from reset.
void lcd_init_nibble(int8_t c) {
  lcd_nibble(c);
  delay_us(NIBBLE_WARTEN_US);
}

void init_zeilen_breite(uint8_t breite) {
  const int versatz = label_versatz(breite);
  lcd_breite = breite;
  zeilen_tab[3] = static_cast<uint8_t>(breite + 0x7F);
  zeilen_tab[4] = static_cast<uint8_t>(breite + 0xBF);
  for (uint32_t i = 0; i < 5; ++i) {
    lcd_zeile_start[i] = static_cast<uint8_t>(zeilen_tab[i] + versatz);
  }
}

// Relies on delay_us having taken the PWM block out of reset.
void setze_kontrast(uint8_t wert) {
  reg_schreiben(IO_BANK0::gpio_ctrl(KONTRAST_PIN), IO_BANK0::FUNCSEL_PWM);
  reg_schreiben(PWM::CH3_TOP, KONTRAST_TOP);
  reg_schreiben(PWM::CH3_DIV, kontrast_teiler(SystemCoreClock) << PWM::DIV_INT_LSB);
  reg_setzen(PWM::CH3_CSR, PWM::CSR_EN);
  if (wert > KONTRAST_MAX) {
    wert = KONTRAST_ERSATZ;
  }
  reg_schreiben(PWM::CH3_CC, wert);  // channel A; B (GPIO7) is not routed to the PWM
}

uint8_t lcd_init() {
  reset_freigeben(RESETS::IO_BANK0 | RESETS::PADS_BANK0);
  reg_schreiben(IO_BANK0::gpio_ctrl(KONTRAST_PIN), IO_BANK0::FUNCSEL_PWM);
  for (uint32_t pin = ERSTER_BUS_PIN; pin <= LETZTER_BUS_PIN; ++pin) {
    reg_schreiben(IO_BANK0::gpio_ctrl(pin), IO_BANK0::FUNCSEL_SIO);
  }
  // output latch is 0 from reset: all seven lines go low
  reg_schreiben(SIO::GPIO_OE_SET, RS | RW | E);
  reg_schreiben(SIO::GPIO_OE_SET, DATEN);
  init_zeilen_breite(lcd_breite);
  delay_us(INIT_WARTEN_US);
  // three 8-bit function sets bring the interface into a known state from
  // any state, then the switch to 4 bits
  lcd_init_nibble(0x30);
  lcd_init_nibble(0x30);
  lcd_init_nibble(0x30);
  lcd_init_nibble(0x20);
  for (const uint8_t befehl : INIT_BEFEHLE) {
    lcd_cmd(befehl);
  }
  delay_us(INIT_WARTEN_US);
  loesche_lcd_zeile12();
  loesche_lcd_zeile34();
  setze_kontrast(lcd_kontrast);
  return lcd_status();
}

void lcd_zeile1(const char *s) {
  lcd_text(lcd_zeile_start[1], s);
}

void lcd_zeile2(const char *s) {
  lcd_text(lcd_zeile_start[2], s);
}

namespace {
// Value lines start two columns left of the label on a wide display:
// column 0 on 16 and 20 columns alike.
void messwert_zeile(uint8_t adresse, const char *s) {
  if (lcd_breite != 16) {
    adresse = static_cast<uint8_t>(adresse - 2);
  }
  lcd_text(adresse, s);
}
}  // namespace

void lcd_messwert_zeile1(const char *s) {
  if (lcd_vorhanden == 0) {
    return;
  }
  messwert_zeile(lcd_zeile_start[1], s);
}

void lcd_messwert_zeile2(const char *s) {
  if (lcd_vorhanden == 0) {
    return;
  }
  messwert_zeile(lcd_zeile_start[2], s);
}

void loesche_lcd_zeile(uint8_t zeile, uint8_t n) {
  if (lcd_vorhanden == 0) {
    return;
  }
  stueck(true, static_cast<uint8_t>(zeilen_tab[zeile] + 1), "", n);  // column 0, not the label start
}

void loesche_lcd_zeile12() {
  loesche_lcd_zeile(1, lcd_breite);
  loesche_lcd_zeile(2, lcd_breite);
}

// On a 2-line display these addresses lie in the unseen part of each line.
void loesche_lcd_zeile34() {
  loesche_lcd_zeile(3, lcd_breite);
  loesche_lcd_zeile(4, lcd_breite);
}
