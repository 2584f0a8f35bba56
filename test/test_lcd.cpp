// Display module on the simulated bus, with the bus fake of lcd_fake.h
// standing in for the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "lcd_fake.h"
#include "rp2040.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

// Checks the display driver from the GPIO and PWM registers up to complete bus traces. Fixture Lcd
// resets the simulated registers, attaches the fake controller and sets the driver's globals; the
// geometry, contrast and init fixtures build on it. A test calls driver functions and compares the
// fake's trace with an expected string, in which s is a status read, c a command, d a data byte
// and n a single nibble. Since the trace keeps the bus order, expected strings must list transfers
// in call order. The delay tests stand apart and use only the register model.
constexpr uint32_t BUS_AUSGAENGE = 0x3F80;  // GPIO7-GPIO13

// "s00 cXX" or "s00 dXX" for each byte, as a display that is never busy sees it
std::string bytes(char art, const std::string &inhalt) {
  // An empty input returns an empty string. Otherwise each byte gives seven characters, so 'A' as
  // data becomes "s00 d41" and fits the buffer with its terminator.
  std::string s;
  char teil[12];
  for (const char c : inhalt) {
    // The cast to uint8_t stops sign extension: with a signed char, 0xDF would otherwise print as
    // FFFFFFDF.
    std::snprintf(teil, sizeof teil, "s00 %c%02X", art, static_cast<uint8_t>(c));
    if (!s.empty())
      s += ' ';
    s += teil;
  }
  return s;
}
std::string befehl(uint8_t b) {
  // Built with an explicit length of 1, so that a zero byte would still count as one byte.
  return bytes('c', std::string(1, static_cast<char>(b)));
}

// Starting state for tests that call the driver directly. Derived fixtures inherit the bus fault
// check in TearDown as well.
class Lcd : public ::testing::Test {
 protected:
  void SetUp() override {
    simbus::reset();
    lcdfake::anschliessen(true);
    SystemCoreClock = 150000000;
    lcd_breite = 16;
    lcd_kontrast = 30;
    lcd_vorhanden = 1;
    // Puts the line tables back to width 16, because LcdGeometrie also runs with 20 and the tables
    // are global.
    init_zeilen_breite(16);
    simbus::reg(SIO::GPIO_OE) = BUS_AUSGAENGE;  // as lcd_init leaves the pins
  }
  void TearDown() override { EXPECT_EQ(lcdfake::fehler(), 0) << "bus faults"; }
};

// ---- delay_us -----------------------------------------------------------

struct DelayFall {
  uint32_t us, system_clock;
};
class DelayUs : public ::testing::TestWithParam<DelayFall> {};

TEST_P(DelayUs, ZaehltUsPlusEinsWrapsVonSlice1) {
  const DelayFall fall = GetParam();
  // This fixture does not derive from Lcd, so the test has to reset the registers itself.
  simbus::reset();
  SystemCoreClock = fall.system_clock;
  // the flag of slice 1 comes up at every third read; slice 0's flag is always
  // set and must be neither taken for ours nor cleared
  int lesungen = 0;
  // Two reads out of three show only bit 0, the third shows bits 0 and 1. A wait that tested for
  // any set bit would end too early and miss the expected 3 * n reads.
  simbus::on_read(PWM::INTR, [&lesungen](uint32_t) { return ++lesungen % 3 == 0 ? 0x3u : 0x1u; });
  delay_us(fall.us);
  const uint32_t n = fall.us + 1;
  // Writing 0x2 alone acknowledges slice 1; a 1 in bit 0 would also clear the flag of slice 0.
  EXPECT_EQ(simbus::writes_to(PWM::INTR), std::vector<uint32_t>(n, 0x2));
  EXPECT_EQ(lesungen, static_cast<int>(3 * n));
  // One start value of 70, then a TOP write per wrap with the clock in MHz. For 1 us at 150 MHz
  // the list is 70, 150, 150.
  std::vector<uint32_t> top(n + 1, fall.system_clock / 1000000);
  top[0] = 70;
  EXPECT_EQ(simbus::writes_to(PWM::CH1_TOP), top);
  EXPECT_EQ(simbus::writes_to(PWM::CH1_CSR), std::vector<uint32_t>{1});
  EXPECT_TRUE(simbus::writes_to(PWM::CH1_DIV).empty());
  EXPECT_EQ(simbus::reg(RESETS::RESET) & RESETS::PWM, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faelle, DelayUs,
                         ::testing::Values(DelayFall{0, 150000000}, DelayFall{1, 150000000},
                                           DelayFall{10, 150000000}, DelayFall{1, 300000000}));

// ---- single transfers -----------------------------------------------------

TEST_F(Lcd, ByteGehenAlsNibblepaareNachDemStatus) {
  lcd_cmd(0xC2);
  lcd_zeichen('A');
  lcd_string("\xDF");
  // The empty string must leave no mark in the trace, not even a status read.
  lcd_string("");
  EXPECT_EQ(lcdfake::spur(), "s00 cC2 s00 d41 s00 dDF");
  // each byte: one read (two strobes) and two write strobes
  EXPECT_EQ(lcdfake::strobes(), 12);
  // the bus rests with E and R/W low, RS high after data, the data lines
  // driven with the last low nibble
  EXPECT_EQ(simbus::reg(SIO::GPIO_OUT) & BUS_AUSGAENGE, 0x80u | (0xFu << 10));
  EXPECT_EQ(simbus::reg(SIO::GPIO_OE), BUS_AUSGAENGE);
}

TEST_F(Lcd, StatusLiestBusyUndAdresseUndOutWartet) {
  // 0x85 is the busy bit 0x80 plus address 5. lcd_status hands it back after a single read without
  // waiting, whereas lcd_cmd below reads again until bit 7 is clear.
  lcdfake::status_folge({0x85});
  EXPECT_EQ(lcd_status(), 0x85);
  lcdfake::status_folge({0x85, 0x05});
  lcd_cmd(0x01);
  EXPECT_EQ(lcdfake::spur(), "s85 s85 s05 c01");
  EXPECT_EQ(simbus::reg(SIO::GPIO_OUT) & 0x380u, 0u);  // RS low after a command
}

// The wait is bounded: a controller that stays busy gets its byte after
// 1500 status reads (at least 10.5 ms); one that clears on the last read
// allowed sees the normal traffic.
TEST_F(Lcd, BusyWarteIstBegrenzt) {
  // With an empty list the second argument answers each status read, so the busy bit stays set
  // throughout.
  lcdfake::status_folge({}, 0x80);
  lcd_zeichen('x');
  const auto &t = lcdfake::transfers();
  ASSERT_EQ(t.size(), 1501u);
  for (size_t i = 0; i < 1500; ++i) {
    ASSERT_EQ(t[i].art, 's');
  }
  EXPECT_EQ(t[1500].art, 'd');
  EXPECT_EQ(t[1500].wert, 'x');

  lcdfake::anschliessen(true);
  // 1499 busy answers and then 0x00 put the first ready status on read 1500, which is index 1499
  // in the record.
  lcdfake::status_folge(std::deque<uint8_t>(1499, 0x80), 0x00);
  lcd_cmd(0x02);
  ASSERT_EQ(lcdfake::transfers().size(), 1501u);
  EXPECT_EQ(lcdfake::transfers()[1499].wert, 0x00);
}

TEST_F(Lcd, InitNibbleOhneStatusMitWartezeit) {
  lcdfake::anschliessen(false);
  lcd_init_nibble(0x30);
  // Only the upper nibble of 0x30 goes out, and no status read precedes it.
  EXPECT_EQ(lcdfake::spur(), "n3");
  // strobe: three delay_us(1) of two wraps each, then 10001 wraps
  EXPECT_EQ(simbus::writes_to(PWM::INTR).size(), 6u + 10001u);
}

// ---- geometry and line writers ----------------------------------------------

struct Geometrie {
  uint8_t breite;
  uint8_t zeilen_tab[5], zeile_start[5];
  uint8_t label1, label2, wert1, wert2, leer3, leer4;
};
class LcdGeometrie : public Lcd, public ::testing::WithParamInterface<Geometrie> {};

TEST_P(LcdGeometrie, AdressenDerZeilen) {
  const Geometrie g = GetParam();
  init_zeilen_breite(g.breite);
  EXPECT_EQ(lcd_breite, g.breite);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(zeilen_tab[i], g.zeilen_tab[i]) << i;
    EXPECT_EQ(lcd_zeile_start[i], g.zeile_start[i]) << i;
  }
  lcd_zeile1("L");
  lcd_zeile2("M");
  lcd_messwert_zeile1("1");
  lcd_messwert_zeile2("2");
  loesche_lcd_zeile(3, 2);
  loesche_lcd_zeile(4, g.breite);
  // A length of 0 still sends the address command but no blanks, which is why the expected trace
  // ends with a lone 0xC0.
  loesche_lcd_zeile(2, 0);
  const std::string erwartet = befehl(g.label1) + " " + bytes('d', "L") + " " + befehl(g.label2) + " " +
                               bytes('d', "M") + " " + befehl(g.wert1) + " " + bytes('d', "1") + " " +
                               befehl(g.wert2) + " " + bytes('d', "2") + " " + befehl(g.leer3) + " " +
                               bytes('d', "  ") + " " + befehl(g.leer4) + " " +
                               bytes('d', std::string(g.breite, ' ')) + " " + befehl(0xC0);
  EXPECT_EQ(lcdfake::spur(), erwartet);
}

INSTANTIATE_TEST_SUITE_P(Breiten, LcdGeometrie,
                         ::testing::Values(Geometrie{16,
                                                     {0x00, 0x7F, 0xBF, 0x8F, 0xCF},
                                                     {0x01, 0x80, 0xC0, 0x90, 0xD0},
                                                     0x80,
                                                     0xC0,
                                                     0x80,
                                                     0xC0,
                                                     0x90,
                                                     0xD0},
                                           Geometrie{20,
                                                     {0x00, 0x7F, 0xBF, 0x93, 0xD3},
                                                     {0x03, 0x82, 0xC2, 0x96, 0xD6},
                                                     0x82,
                                                     0xC2,
                                                     0x80,
                                                     0xC0,
                                                     0x94,
                                                     0xD4}));

TEST_F(Lcd, OhneDisplayRuehrenSchreiberKeinenPinAn) {
  lcd_vorhanden = 0;
  simbus::clear_log();
  lcd_string("abc");
  lcd_zeile1("Ravo Varek-Tolum");
  lcd_zeile2("V1.0x 2022-05-14");
  lcd_messwert_zeile1("1");
  lcd_messwert_zeile2("2");
  loesche_lcd_zeile(1, 16);
  loesche_lcd_zeile12();
  loesche_lcd_zeile34();
  for (const simbus::Access &a : simbus::log()) {
    // Reads count as well as writes: no access of either kind may fall in the SIO block while
    // lcd_vorhanden is 0.
    EXPECT_FALSE(a.address >= SIO::BASE && a.address < SIO::BASE + 0x100) << std::hex << a.address;
  }
  EXPECT_EQ(lcdfake::strobes(), 0);
}

// ---- the queue of the main loop -------------------------------------------

// The bus writes only ("c80 d46 ..."), and the status reads before each.
std::string schreibspur(std::vector<size_t> *lesungen = nullptr) {
  std::string s;
  size_t n = 0;
  char teil[8];
  for (const lcdfake::Transfer &t : lcdfake::transfers()) {
    if (t.art == 's') {
      ++n;
      continue;
    }
    std::snprintf(teil, sizeof teil, "%s%c%02X", s.empty() ? "" : " ", t.art, t.wert);
    s += teil;
    if (lesungen != nullptr) {
      lesungen->push_back(n);
    }
    n = 0;
  }
  return s;
}

// The same as written bytes: "d30 d31".
std::string schreibe(char art, const std::string &inhalt) {
  std::string s;
  char teil[8];
  for (const char c : inhalt) {
    std::snprintf(teil, sizeof teil, "%s%c%02X", s.empty() ? "" : " ", art, static_cast<uint8_t>(c));
    s += teil;
  }
  return s;
}

class LcdWarteschlange : public Lcd {
 protected:
  void SetUp() override {
    Lcd::SetUp();
    lcd_warteschlange_an(true);
  }
  void TearDown() override {
    lcdfake::status_folge({}, 0x00);
    while (lcd_wartend != 0) {
      lcd_bedienen();
    }
    lcd_warteschlange_an(false);
    Lcd::TearDown();
  }
  void leeren() {
    lcdfake::status_folge({}, 0x00);
    while (lcd_wartend != 0) {
      lcd_bedienen();
    }
  }
};

// A display that answers: the queued writers put the same traffic on the bus
// as the waiting ones, at once.
TEST_F(LcdWarteschlange, ArbeitendesDisplayGleicherBusverkehr) {
  const auto schreiben = [] {
    lcd_zeile1("L");
    lcd_messwert_zeile1("1");
    loesche_lcd_zeile(3, 2);
    lcd_zeile2("M");
  };
  lcd_warteschlange_an(false);
  lcdfake::status_folge({0x80, 0x80, 0x00, 0x80});
  schreiben();
  const std::string wartend = lcdfake::spur();
  lcdfake::anschliessen(true);
  lcd_warteschlange_an(true);
  lcdfake::status_folge({0x80, 0x80, 0x00, 0x80});
  schreiben();
  EXPECT_EQ(lcdfake::spur(), wartend);
  EXPECT_EQ(lcd_wartend, 0u);
}

// A display that stays busy: a writer returns after one slice of 128 status
// reads, every transfer still gets its 1500, a slice per pass; a newer value
// line takes the place of the one still waiting.
TEST_F(LcdWarteschlange, HaengendesDisplayScheibenUndNeuesterWert) {
  lcdfake::status_folge({}, 0x80);
  lcd_messwert_zeile1("F = 1");
  EXPECT_EQ(lcdfake::transfers().size(), 128u) << "one slice, nothing written";
  lcd_messwert_zeile2("P = 1");
  lcd_messwert_zeile1("F = 2");
  lcd_messwert_zeile2("P = 2");
  EXPECT_EQ(lcdfake::transfers().size(), 128u) << "queued behind, no wait";
  while (lcd_wartend != 0) {
    const size_t vorher = lcdfake::transfers().size();
    lcd_bedienen();
    ASSERT_LE(lcdfake::transfers().size() - vorher, 129u);
  }
  std::vector<size_t> lesungen;
  EXPECT_EQ(schreibspur(&lesungen), schreibe('c', "\x80") + " " + schreibe('d', "F = 2") + " " +
                                        schreibe('c', "\xC0") + " " + schreibe('d', "P = 2"));
  for (const size_t n : lesungen) {
    EXPECT_EQ(n, 1500u);
  }
}

// 20 columns: the label lies on part of the blanked line, so a value line
// for the whole line goes behind both instead of replacing the blanking.
TEST_F(LcdWarteschlange, UeberlappendeStueckeBleibenInDerReihe) {
  init_zeilen_breite(20);
  lcdfake::status_folge({}, 0x80);
  loesche_lcd_zeile(1, 20);
  lcd_zeile1("L");
  lcd_messwert_zeile1("01234567890123456789");
  leeren();
  EXPECT_EQ(schreibspur(), schreibe('c', "\x80") + " " + schreibe('d', std::string(20, ' ')) + " " +
                               schreibe('c', "\x82") + " " + schreibe('d', "L") + " " +
                               schreibe('c', "\x80") + " " + schreibe('d', "01234567890123456789"));
}

// The queue full (a stuck display and many lines): a piece that does not
// fit is dropped whole, never cut.
TEST_F(LcdWarteschlange, VolleWarteschlangeVerwirftGanzeStuecke) {
  lcdfake::status_folge({}, 0x80);
  for (int i = 0; i < 16; ++i) {
    lcd_text(static_cast<uint8_t>(0x80 + 0x10 * (i % 2) + 0x40 * (i / 2 % 2) + i), "0123456789ABCDEF");
  }
  EXPECT_EQ(lcd_wartend, 15u * 17u);
  leeren();
  const std::string s = schreibspur();
  EXPECT_EQ(std::count(s.begin(), s.end(), 'c'), 15);
  EXPECT_EQ(std::count(s.begin(), s.end(), 'd'), 15 * 16);
}

// ---- contrast -------------------------------------------------------------

struct KontrastFall {
  uint8_t wert, vergleich;
};
class Kontrast : public Lcd, public ::testing::WithParamInterface<KontrastFall> {};

// TOP is 99, so a period has 100 counts and the compare value equals the duty in percent. Values
// up to 50 pass unchanged; 51 and 255 fall back to 30.
TEST_P(Kontrast, TastgradInProzentBis50SonstDreissig) {
  setze_kontrast(GetParam().wert);
  EXPECT_EQ(simbus::reg(PWM::CH3_CC), GetParam().vergleich);
  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(6)), 4u);
  EXPECT_EQ(simbus::reg(PWM::CH3_TOP), 99u);
  // The divider's integer part sits above four fraction bits: 150 MHz / 15 gives 10 MHz, and 100
  // counts make 100 kHz.
  EXPECT_EQ(simbus::reg(PWM::CH3_DIV), 15u << 4);
  EXPECT_EQ(simbus::writes_to(PWM::CH3_CSR + ALIAS_SET), std::vector<uint32_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Werte, Kontrast,
                         ::testing::Values(KontrastFall{0, 0}, KontrastFall{30, 30}, KontrastFall{50, 50},
                                           KontrastFall{51, 30}, KontrastFall{255, 30}));

TEST_F(Lcd, KontrastTeilerFolgtDemSystemtakt) {
  SystemCoreClock = 300000000;
  setze_kontrast(30);
  EXPECT_EQ(simbus::reg(PWM::CH3_DIV), 30u << 4);  // 10 MHz count, 100 kHz output
}

// ---- lcd_init ----------------------------------------------------------------

const char *const INIT_FOLGE =
    "n3 n3 n3 n2 s00 c28 s00 c28 s00 c08 s00 c06 s00 c17 s00 c01 s00 c02 s00 c0C s00 c01";

struct InitFall {
  uint8_t breite, vorhanden;
  // Address commands of the lines blanked at the end of lcd_init; read only when vorhanden is not
  // 0.
  uint8_t leer[4];
};
class LcdInit : public Lcd, public ::testing::WithParamInterface<InitFall> {};

TEST_P(LcdInit, BusverkehrOhneDisplay) {
  const InitFall fall = GetParam();
  // Undoes the pin directions from SetUp and attaches the fake afresh, so that lcd_init has to set
  // up the pins and the interface itself.
  simbus::reset();
  lcdfake::anschliessen();
  lcd_breite = fall.breite;
  lcd_vorhanden = fall.vorhanden;
  EXPECT_EQ(lcd_init(), 0x00);

  std::string erwartet = INIT_FOLGE;
  if (fall.vorhanden != 0) {
    // Each line gets its address and then one blank per column; at width 16 that is 4 * 17 = 68
    // bytes after the fixed sequence.
    for (const uint8_t adresse : fall.leer) {
      erwartet += " " + befehl(adresse) + " " + bytes('d', std::string(fall.breite, ' '));
    }
  }
  // One more status read closes the traffic, with or without the blanking.
  erwartet += " s00";
  EXPECT_EQ(lcdfake::spur(), erwartet);

  // Looks at the first release only: the IO and pad blocks must leave reset before their registers
  // can be set.
  EXPECT_EQ(simbus::writes_to(RESETS::RESET + ALIAS_CLR).front(), RESETS::IO_BANK0 | RESETS::PADS_BANK0);
  EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(6)), 4u);
  for (uint32_t pin = 7; pin <= 13; ++pin) {
    EXPECT_EQ(simbus::reg(IO_BANK0::gpio_ctrl(pin)), 5u) << pin;
  }
  // Bits 7 to 9, the control lines, become outputs first; the data lines on bits 10 to 13 are
  // added by the time lcd_init returns.
  EXPECT_EQ(simbus::writes_to(SIO::GPIO_OE_SET).front(), 0x380u);
  EXPECT_EQ(simbus::reg(SIO::GPIO_OE), BUS_AUSGAENGE);
  EXPECT_EQ(simbus::reg(PWM::CH3_CC), 30u);             // contrast also without a display
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(13)), 0x56u);  // pads keep their pull-downs
}

INSTANTIATE_TEST_SUITE_P(Faelle, LcdInit,
                         ::testing::Values(InitFall{16, 1, {0x80, 0xC0, 0x90, 0xD0}},
                                           InitFall{20, 1, {0x80, 0xC0, 0x94, 0xD4}}, InitFall{16, 0, {}}));

}  // namespace
