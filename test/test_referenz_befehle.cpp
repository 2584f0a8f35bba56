// Commands of the time base correction on the simulated bus: the correction
// set and queried with its limits, the 1PPS state, a calibration started,
// followed and failed by command, and *RST leaving the correction alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "befehle.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "lcd.h"
#include "referenz.h"
#include "rp2040.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

class ReferenzBefehle : public ::testing::Test {
 protected:
  std::string leitung;  // what the firmware wrote to UARTDR

  void SetUp() override {
    simbus::reset();
    SystemCoreClock = 150000000;
    simbus::on_read(UART0::UARTFR, [](uint32_t) { return UART0::UARTFR_RXFE; });
    simbus::on_write(UART0::UARTDR,
                     [this](uint32_t, uint32_t v) { leitung.push_back(static_cast<char>(v)); });
    ref_korrektur_ppb = 0.0;
    ms_takte = 0;
    init_referenz();
    befehle_init();
    befehle_zeile("*CLS");
    F1_ergebnis_gueltig = 0;
  }

  std::string zeile(const char *text) {
    leitung.clear();
    befehle_zeile(text);
    return leitung.size() >= 2 ? leitung.substr(0, leitung.size() - 2) : leitung;
  }
  std::vector<int> fehler() {
    std::vector<int> f;
    while (befehle_fehler_anzahl() > 0) {
      f.push_back(std::stoi(zeile("SYST:ERR?")));
    }
    return f;
  }

 public:
  // a result of the measurement as f_mess hands it over
  void ergebnis(double f) {
    F1_ergebnis = f;
    referenz_anwenden();
    F1_ergebnis_gueltig = 1;
  }

 protected:
  // a clean 1PPS against a crystal 15 ppm fast, seconds von..bis: locked
  // from the eighth pulse on
  void pps(int von, int bis) {
    const double ticks = 150e6 / 4 * (1 + 15e-6);
    for (int s = von; s <= bis; s++) {
      const auto stempel = static_cast<uint32_t>(0xF0000000u - static_cast<uint32_t>(s * ticks));
      ms_takte = static_cast<uint32_t>(s * 1000 + 3);
      pps_auswerten(stempel, ms_takte);
    }
  }
};

// Each line, the reply it gives, the errors it queues and the correction after it.
struct Fall {
  const char *zeile;
  const char *antwort;
  std::vector<int> fehler;
  double ppb;
};

TEST_F(ReferenzBefehle, KorrekturSetzenAbfragenUndGrenzen) {
  const Fall faelle[] = {
      {"ROSC:CORR?;CORR:SOUR?;:ROSC:PPS?", "0.000;NONE;NONE,0", {}, 0.0},
      {"ROSC:CORR 1500.5;CORR?;CORR:UNC?;SOUR?", "1500.500;0.000;MAN", {}, 1500.5},
      {":SENSe:ROSCillator:CORRection -2E5;:sens:rosc:corr?", "-200000.000", {}, -200000.0},
      {"ROSC:CORR MAX;CORR?", "200000.000", {}, 200000.0},
      {"ROSC:CORR 200000.001", "", {-222}, 200000.0},
      {"ROSC:CORR -2.5E5", "", {-222}, 200000.0},
      {"ROSC:CORR 1e400", "", {-222}, 200000.0},
      {"ROSC:CORR abc", "", {-224}, 200000.0},
      {"ROSC:CORR 5 5", "", {-224}, 200000.0},
      {"ROSC:CORR", "", {-109}, 200000.0},
      {"ROSC:CORR? MIN;CORR? MAX;CORR? DEF", "-200000.000;200000.000;0.000", {}, 200000.0},
      {"ROSC:CORR? 5", "", {-108}, 200000.0},
      {"ROSC:CORR:UNC? 1;:ROSC:PPS? 1", "", {-108, -108}, 200000.0},
      {"ROSC:CORR -0.0004;CORR?", "-0.000", {}, -0.0004},
      {"ROSC:CORR DEF;CORR?;CORR:SOUR?", "0.000;NONE", {}, 0.0},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.zeile);
    EXPECT_EQ(zeile(f.zeile), f.antwort);
    EXPECT_EQ(fehler(), f.fehler);
    EXPECT_EQ(ref_korrektur_ppb, f.ppb);
  }
  // set by command, the correction is applied to the next result
  zeile("ROSC:CORR -1000");
  ergebnis(1e6);
  EXPECT_EQ(F1_ergebnis, 1e6 * (1.0 - 1e-6));
}

TEST_F(ReferenzBefehle, KalibrierungPerBefehl) {
  const Fall abgelehnt[] = {
      {"CAL:ROSC 10E6", "", {-230}, 0.0},  // no result yet: no signal
      {"CAL:ROSC", "", {-109}, 0.0},
      {"CAL:ROSC? 1", "", {-108}, 0.0},
      {"CAL:ROSC?", "NONE", {}, 0.0},
  };
  for (const Fall &f : abgelehnt) {
    SCOPED_TRACE(f.zeile);
    EXPECT_EQ(zeile(f.zeile), f.antwort);
    EXPECT_EQ(fehler(), f.fehler);
  }
  ergebnis(9999850.0);
  const Fall fehlerhaft[] = {
      {"CAL:ROSC 0", "", {-222}, 0.0},
      {"CAL:ROSC -10E6", "", {-222}, 0.0},
      {"CAL:ROSC 10E6,0", "", {-222}, 0.0},
      {"CAL:ROSC 10E6,100001", "", {-222}, 0.0},
      {"CAL:ROSC 10E6,2.5", "", {-224}, 0.0},
      {"CAL:ROSC 10 MHz", "", {-224}, 0.0},
      {"CAL:ROSC 10E6,", "", {-109}, 0.0},
      {"CAL:ROSC 9997000", "", {-222}, 0.0},  // the latest result would need 285 ppm
      {"CAL:ROSC?", "NONE", {}, 0.0},
  };
  for (const Fall &f : fehlerhaft) {
    SCOPED_TRACE(f.zeile);
    EXPECT_EQ(zeile(f.zeile), f.antwort);
    EXPECT_EQ(fehler(), f.fehler);
    EXPECT_EQ(ref_kal_rest, 0u);
  }

  EXPECT_EQ(zeile("CAL:ROSC 1.0E7, 4;ROSC?"), "RUN,4");
  for (const double w : {9999850.1, 9999849.9, 9999850.2}) {
    ergebnis(w);
  }
  EXPECT_EQ(zeile("CAL:ROSC?;:ROSC:CORR?"), "RUN,1;0.000") << "not applied before the end";
  ergebnis(9999849.8);
  char erwartet[64];
  std::snprintf(erwartet, sizeof erwartet, "DONE,%.3f,%.3f;%.3f;CAL", (10e6 / 9999850.0 - 1.0) * 1e9,
                std::sqrt(0.1 / 3) / 2 / 9999850.0 * 1e9, (10e6 / 9999850.0 - 1.0) * 1e9);
  EXPECT_EQ(zeile("CAL:ROSC?;:ROSC:CORR?;CORR:SOUR?"), erwartet);
  EXPECT_TRUE(fehler().empty());
  const double kalibriert = ref_korrektur_ppb;

  // default count: 300 results
  zeile("CAL:ROSC 10E6");
  EXPECT_EQ(ref_kal_rest, 300u);
  EXPECT_EQ(ref_kal_frequenz, 10e6);
  EXPECT_EQ(ref_korrektur_ppb, kalibriert) << "the calibration's correction stays until the next is done";
}

// A calibration that fails after its start: the error is queued when it
// happens, the query names it, and the correction in use stays.
TEST_F(ReferenzBefehle, KalibrierungScheitertSpaeter) {
  ergebnis(9999850.0);
  zeile("ROSC:CORR 777");
  struct Stoerung {
    const char *name;
    void (*ereignis)(ReferenzBefehle &);
    const char *ausgang;
    int fehler;
  };
  const Stoerung stoerungen[] = {
      {"results drift beyond 200 ppm", [](ReferenzBefehle &t) { t.ergebnis(9990000.0); }, "FAIL,-222", -222},
      {"the measurement restarts (no signal)",
       [](ReferenzBefehle &) {
         F1_neustarts = F1_neustarts + 1;
         referenz_bearbeiten();
       },
       "FAIL,-230", -230},
      {"an over-range gate", [](ReferenzBefehle &t) { t.ergebnis(__builtin_inf()); }, "FAIL,-230", -230},
  };
  for (const Stoerung &s : stoerungen) {
    SCOPED_TRACE(s.name);
    F1_ergebnis = 9999850.0 * (1.0 + 777e-9);
    EXPECT_EQ(zeile("CAL:ROSC 10E6,2"), "");
    ergebnis(9999850.0 * (1.0 + 777e-9));
    s.ereignis(*this);
    EXPECT_EQ(ref_kal_rest, 0u);
    EXPECT_EQ(fehler(), std::vector<int>{s.fehler});
    EXPECT_EQ(zeile("CAL:ROSC?"), s.ausgang);
    EXPECT_EQ(ref_korrektur_ppb, 777.0);
    EXPECT_EQ(ref_quelle, REF_QUELLE_GESETZT);
  }
}

// While the 1PPS is locked it decides: setting and calibrating are refused
// with -221; the state query gives the window.
TEST_F(ReferenzBefehle, GerastetePpsEntscheidet) {
  ergebnis(9999850.0);
  zeile("CAL:ROSC 10E6,3");
  ergebnis(9999850.0);
  pps(1, 5);
  EXPECT_EQ(zeile("ROSC:PPS?"), "LOCKING,5");
  ergebnis(9999850.0);
  pps(6, 10);
  ASSERT_EQ(ref_zustand, REF_EINGERASTET);
  EXPECT_EQ(zeile("ROSC:PPS?;:ROSC:CORR:SOUR?"), "LOCKED,10;PPS");
  EXPECT_NEAR(ref_korrektur_ppb, 15000.0, 0.5);
  const double pps_ppb = ref_korrektur_ppb;
  ergebnis(9999850.0);  // the calibration's last result, now against a locked 1PPS
  EXPECT_EQ(zeile("CAL:ROSC?"), "FAIL,-221");
  EXPECT_EQ(zeile("ROSC:CORR 10;:CAL:ROSC 10E6"), "");
  EXPECT_EQ(fehler(), (std::vector<int>{-221, -221, -221}));
  EXPECT_EQ(ref_korrektur_ppb, pps_ppb);
  EXPECT_EQ(zeile("ROSC:PPS:REJ?"), "0");

  // gone: the correction is held, a hand value is taken again
  ms_takte = ms_takte + 3500;
  referenz_bearbeiten();
  EXPECT_EQ(zeile("ROSC:PPS?;:ROSC:CORR:SOUR?"), "NONE,0;PPS");
  EXPECT_EQ(ref_korrektur_ppb, pps_ppb);
  EXPECT_EQ(zeile("ROSC:CORR 10;CORR?"), "10.000");
}

// *RST puts every setting back to its build value but the correction, which
// is calibration data.
TEST_F(ReferenzBefehle, RstBehaeltKorrektur) {
  zeile("ROSC:CORR -42.25;:FORM:DIG 4;*RST");
  EXPECT_EQ(zeile("FORM:DIG?;:ROSC:CORR?;CORR:SOUR?"), "7;-42.250;MAN");
}

}  // namespace
