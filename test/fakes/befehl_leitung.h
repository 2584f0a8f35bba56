// Host tests of the command modules: a fixture that executes command lines
// on the simulated bus, captures what goes out on UARTDR, reads the error
// queue, and hands results to the trigger system as F1_messung does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ausloesung.h"
#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "messfunktion.h"
#include "rp2040.h"
#include "sim_bus.h"

class BefehlLeitung : public ::testing::Test {
 protected:
  std::string leitung;

  void SetUp() override {
    simbus::reset();
    SystemCoreClock = 150000000;
    simbus::on_read(UART0::UARTFR, [](uint32_t) { return UART0::UARTFR_RXFE; });
    simbus::on_write(UART0::UARTDR,
                     [this](uint32_t, uint32_t v) { leitung.push_back(static_cast<char>(v)); });
    befehle_init();
    F1_ergebnis_gueltig = 0;
    F1_ueberlauf = 0;
    befehle_zeile("*RST;*CLS;*ESR?;*ESE 0;*SRE 0;:STAT:PRES");
    leitung.clear();
  }

  std::string zeile(const char *text) {
    leitung.clear();
    befehle_zeile(text);
    return leitung;
  }
  // The reply line without its CR LF.
  std::string frage(const char *text) {
    std::string a = zeile(text);
    if (a.size() >= 2 && a.compare(a.size() - 2, 2, "\r\n") == 0) {
      a.resize(a.size() - 2);
    }
    return a;
  }
  std::vector<int> fehler() {
    std::vector<int> f;
    while (befehle_fehler_anzahl() > 0) {
      f.push_back(std::stoi(zeile("SYST:ERR?")));
    }
    return f;
  }
  // Main-loop passes of the command module (a waiting line goes on).
  void bearbeiten(int mal = 3) {
    for (int i = 0; i < mal; i++) {
      befehle_bearbeiten();
    }
  }
  // An accepted result as F1_messung hands it on: two stamps over `spanne`
  // capture ticks (their uncertainty over it), or relative uncertainty `relativ`.
  static void ergebnis(double f, uint32_t spanne = 12500000, double relativ = 0.0) {
    F1_ergebnis = f;
    F1_ergebnis_gueltig = 1;
    F1_ueberlauf = f > 1e300 ? 1 : 0;
    F1_ergebnis_nr++;
    F1_letztes_ergebnis = {f,
                           spanne != 0 ? HR_ZWEI_STEMPEL_TICKS / spanne : relativ,
                           F1_ergebnis_nr,
                           7,
                           F1_ueberlauf != 0,
                           spanne != 0 ? mess_methode::ZWEI_STEMPEL : mess_methode::KLEINSTE_QUADRATE,
                           static_cast<mess_funktion_nr>(F1_funktion)};
    messwert_nehmen(F1_letztes_ergebnis);
  }
  static void neustart() {
    F1_neustarts++;
    F1_ergebnis_gueltig = 0;
    messung_neustart();
  }
};
