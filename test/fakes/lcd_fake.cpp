#include "lcd_fake.h"

#include <cstdio>

#include "rp2040.h"
#include "sim_bus.h"

namespace lcdfake {
namespace {

constexpr uint32_t RS = 1u << 7, RW = 1u << 8, E = 1u << 9, DATEN = 0x3C00;

std::vector<Transfer> liste;
std::deque<uint8_t> skript;
uint8_t rest = 0;
uint32_t alt_out = 0;
bool vier_bit = false;
bool halb = false;      // first nibble of a pair seen
uint8_t hoch = 0;       // that nibble
bool hoch_rs = false;   // and RS with it
uint8_t lese_wert = 0;  // byte of the read under way
uint32_t an_bus = 0;    // what the fake drives onto D4-D7 while E is high
int anzahl_strobes = 0;
int anzahl_fehler = 0;

void ablegen(char art, uint8_t wert) {
  liste.push_back({art, wert});
}

void e_steigt(uint32_t out) {
  ++anzahl_strobes;
  if ((out & RW) == 0) {
    return;
  }
  if ((simbus::reg(SIO::GPIO_OE) & DATEN) != 0) {
    ++anzahl_fehler;  // the chip still drives a data line the controller drives now
  }
  if (!halb) {
    if (skript.empty()) {
      lese_wert = rest;
    } else {
      lese_wert = skript.front();
      skript.pop_front();
    }
  }
  const uint8_t nibble = static_cast<uint8_t>(halb || !vier_bit ? lese_wert & 0xF : lese_wert >> 4);
  an_bus = static_cast<uint32_t>(nibble) << 10;
}

void e_faellt(uint32_t out) {
  const bool lesen = (out & RW) != 0;
  const bool daten = (out & RS) != 0;
  an_bus = 0;
  if (!lesen && (simbus::reg(SIO::GPIO_OE) & DATEN) != DATEN) {
    ++anzahl_fehler;
  }
  const uint8_t nibble = static_cast<uint8_t>((out & DATEN) >> 10);
  if (!vier_bit) {
    if (lesen) {
      ablegen(daten ? 'r' : 's', lese_wert);
    } else {
      ablegen('n', nibble);
      if (!daten && nibble == 0x2) {
        vier_bit = true;  // function set with DL = 0
      }
    }
    return;
  }
  if (!halb) {
    hoch = nibble;
    hoch_rs = daten;
    halb = true;
    return;
  }
  halb = false;
  if (hoch_rs != daten) {
    ++anzahl_fehler;  // RS changed between the nibbles of one byte
  }
  if (lesen) {
    ablegen(daten ? 'r' : 's', lese_wert);
  } else {
    ablegen(daten ? 'd' : 'c', static_cast<uint8_t>((hoch << 4) | nibble));
  }
}

}  // namespace

void anschliessen(bool im_vier_bit_modus) {
  liste.clear();
  skript.clear();
  rest = 0;
  alt_out = 0;
  vier_bit = im_vier_bit_modus;
  halb = false;
  an_bus = 0;
  anzahl_strobes = 0;
  anzahl_fehler = 0;
  simbus::on_write(SIO::GPIO_OUT, [](uint32_t, uint32_t out) {
    if ((out & RW) != 0 && (alt_out & RW) == 0 && (simbus::reg(SIO::GPIO_OE) & DATEN) != 0) {
      ++anzahl_fehler;  // read selected before the data lines were released
    }
    if ((out & E) != 0 && (alt_out & E) == 0) {
      e_steigt(out);
    } else if ((out & E) == 0 && (alt_out & E) != 0) {
      e_faellt(out);
    }
    alt_out = out;
  });
  // pins the chip drives read back its own level; released data lines read
  // the fake's nibble while E is high, else their pull-downs
  simbus::on_read(SIO::GPIO_IN, [](uint32_t) {
    const uint32_t oe = simbus::reg(SIO::GPIO_OE);
    return (simbus::reg(SIO::GPIO_OUT) & oe) | (an_bus & ~oe);
  });
  simbus::on_read(PWM::INTR, [](uint32_t) { return 0xFu; });
}

void status_folge(std::deque<uint8_t> folge, uint8_t danach) {
  skript = std::move(folge);
  rest = danach;
}

const std::vector<Transfer> &transfers() {
  return liste;
}

std::string spur() {
  std::string s;
  char teil[8];
  for (const Transfer &t : liste) {
    if (t.art == 'n') {
      std::snprintf(teil, sizeof teil, "n%X", t.wert);
    } else {
      std::snprintf(teil, sizeof teil, "%c%02X", t.art, t.wert);
    }
    if (!s.empty())
      s += ' ';
    s += teil;
  }
  return s;
}

int strobes() {
  return anzahl_strobes;
}
int fehler() {
  return anzahl_fehler;
}

}  // namespace lcdfake
