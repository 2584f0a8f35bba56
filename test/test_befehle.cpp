// Command interface on the simulated bus: the parser (short and long forms,
// paths, queries joined by ';', errors), every setting's range and what a
// refused value leaves behind, the error queue, FETCh?/READ?, and the receive
// path from UARTDR through the interrupt's ring to the line buffer.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ausloesung.h"
#include "befehle.h"
#include "eingang2.h"
#include "einstellungen.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "lcd.h"
#include "messfunktion.h"
#include "rp2040.h"
#include "sim_bus.h"
#include "usart0.h"

namespace {

class Befehle : public ::testing::Test {
 protected:
  std::string leitung;           // what the firmware wrote to UARTDR
  std::deque<uint32_t> empfang;  // UARTDR values still in the receive FIFO

  void SetUp() override {
    simbus::reset();
    SystemCoreClock = 150000000;
    simbus::on_read(UART0::UARTFR, [this](uint32_t) { return empfang.empty() ? UART0::UARTFR_RXFE : 0u; });
    simbus::on_read(UART0::UARTDR, [this](uint32_t) {
      const uint32_t v = empfang.empty() ? 0u : empfang.front();
      if (!empfang.empty()) {
        empfang.pop_front();
      }
      return v;
    });
    simbus::on_write(UART0::UARTDR,
                     [this](uint32_t, uint32_t v) { leitung.push_back(static_cast<char>(v)); });
    befehle_init();
    befehle_zeile("*RST;*CLS");
    F1_ergebnis_gueltig = 0;
    leitung.clear();
  }

  std::string zeile(const char *text) {
    leitung.clear();
    befehle_zeile(text);
    return leitung;
  }
  // Every error in the queue, oldest first (the queue is empty afterwards).
  std::vector<int> fehler() {
    std::vector<int> f;
    while (befehle_fehler_anzahl() > 0) {
      const std::string a = zeile("SYST:ERR?");
      f.push_back(std::stoi(a));
    }
    return f;
  }
  // The receive interrupt, taken while it is unmasked and the FIFO holds data.
  void interrupt() {
    if ((simbus::reg(UART0::UARTIMSC) & (UART0::INT_RX | UART0::INT_RT)) != 0 && !empfang.empty()) {
      UART0_IRQ_IRQHandler();
    }
  }
  // Bytes as received (with UARTDR error bits).
  void empfangen(const std::string &s, uint32_t bits = 0) {
    for (const char c : s) {
      empfang.push_back(static_cast<uint8_t>(c) | bits);
    }
    interrupt();
  }
  // An accepted result as F1_messung hands it on, with its relative uncertainty.
  static void ergebnis(double f, double relativ) {
    F1_ergebnis = f;
    F1_ergebnis_gueltig = 1;
    F1_ergebnis_nr++;
    F1_letztes_ergebnis = {f,
                           relativ,
                           F1_ergebnis_nr,
                           7,
                           f > 1e300,
                           mess_methode::ZWEI_STEMPEL,
                           static_cast<mess_funktion_nr>(F1_funktion)};
    messwert_nehmen(F1_letztes_ergebnis);
  }
  // Main-loop passes, the interrupt taken between them.
  void bearbeiten(int mal = 30) {
    for (int i = 0; i < mal; i++) {
      befehle_bearbeiten();
      interrupt();
    }
  }
};

TEST_F(Befehle, KurzLangGrossKleinUndPfade) {
  const char *ok = "0,\"No error\"\r\n";
  for (const char *z : {"SYST:ERR?", "syst:err?", "SYSTem:ERRor?", "system:error:next?", ":SYST:ERR:NEXT?",
                        "  SYST:ERR?  "}) {
    EXPECT_EQ(zeile(z), ok) << z;
  }
  EXPECT_EQ(zeile("*IDN?"), "Ravo,Varek-Tolum,0000000000000000,V1.0x 2022-05-14\r\n");
  EXPECT_EQ(zeile("*idn?"), "Ravo,Varek-Tolum,0000000000000000,V1.0x 2022-05-14\r\n");
  // queries of one line form one reply; a header without ':' continues the path
  EXPECT_EQ(zeile("FORM:DIG?;:FORMAT:DIGITS?;DIG 5;DIG?"), "7;7;5\r\n");
  EXPECT_EQ(F1_stellen, 5u);
  EXPECT_EQ(zeile("SENS:FREQ:GATE:TIME?;TIME 1;TIME?;:FREQ:GATE:TIME?"), "0.333444;1.000332;1.000332\r\n");
  EXPECT_EQ(F1_messzeit, 999u) << "1 s in gate ticks of 1.001333 ms";
  EXPECT_EQ(zeile("*OPC?;;*OPC?;"), "1;1\r\n") << "empty units are nothing";
  EXPECT_EQ(zeile("FORM:DIG? MAX;DIG? DEF;:FREQ:GATE:TIME? MAX"), "15;7;11.013665\r\n")
      << "the limits; the gate's just below the timeout";
  EXPECT_EQ(zeile("*CLS"), "") << "no reply without a query";
  EXPECT_TRUE(fehler().empty());
  // a common command leaves the path as it was
  EXPECT_EQ(zeile("FORM:MHZ ON;*OPC?;MHZ?"), "1;1\r\n");
  EXPECT_EQ(nur_MHz, 1);
}

struct Fall {
  const char *zeile;
  int fehler;  // the one error expected, 0 for none
};

class BefehlsFehler : public Befehle, public ::testing::WithParamInterface<Fall> {};

TEST_P(BefehlsFehler, FehlerUndKeineAntwort) {
  const Fall f = GetParam();
  EXPECT_EQ(zeile(f.zeile), "") << f.zeile;
  const std::vector<int> erwartet = f.fehler != 0 ? std::vector<int>{f.fehler} : std::vector<int>{};
  EXPECT_EQ(fehler(), erwartet) << f.zeile;
}

INSTANTIATE_TEST_SUITE_P(
    Zeilen, BefehlsFehler,
    ::testing::Values(Fall{"FOO", -113}, Fall{"SYSTE:ERR?", -113}, Fall{"SYS:ERR?", -113}, Fall{"*IDN", -113},
                      Fall{"*RST?", -113}, Fall{"FETC", -113}, Fall{"SYST:ERR:NEXT:NEXT?", -113},
                      Fall{"SYST:ERR?x", -102}, Fall{"1ABC", -102}, Fall{":", -102}, Fall{"SYST::ERR?", -102},
                      Fall{"*CLS 1", -108}, Fall{"*IDN? 1", -108}, Fall{"FORM:DIG? 3", -108},
                      Fall{"FORM:DIG", -109}, Fall{"DIG 5", -113}, Fall{"*SAV 1", -222}, Fall{"*SAV", -109},
                      Fall{"*RCL x", -224}, Fall{"SYST:SAV 0", -108}));

// Settings: accepted values and refused ones; a refused value keeps the old.
struct Wert {
  const char *zeile;
  int fehler;
  const char *abfrage;
  const char *antwort;
};

class Einstellung : public Befehle, public ::testing::WithParamInterface<Wert> {};

TEST_P(Einstellung, WertOderFehlerAlterWertBleibt) {
  const Wert w = GetParam();
  const std::string vorher = zeile(w.abfrage);
  EXPECT_EQ(zeile(w.zeile), "");
  const std::vector<int> erwartet = w.fehler != 0 ? std::vector<int>{w.fehler} : std::vector<int>{};
  EXPECT_EQ(fehler(), erwartet) << w.zeile;
  const std::string nachher = zeile(w.abfrage);
  if (w.fehler != 0) {
    EXPECT_EQ(nachher, vorher) << w.zeile << ": the old value stays";
  } else {
    EXPECT_EQ(nachher, std::string(w.antwort) + "\r\n") << w.zeile;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Werte, Einstellung,
    ::testing::Values(
        Wert{"FORM:DIG 15", 0, "FORM:DIG?", "15"}, Wert{"FORM:DIG 1", 0, "FORM:DIG?", "1"},
        Wert{"FORM:DIG 1e1", 0, "FORM:DIG?", "10"}, Wert{"FORM:DIG 12.0", 0, "FORM:DIG?", "12"},
        Wert{"FORM:DIG MAX", 0, "FORM:DIG?", "15"}, Wert{"FORM:DIG min", 0, "FORM:DIG?", "1"},
        Wert{"FORM:DIG 16", -222, "FORM:DIG?", ""}, Wert{"FORM:DIG 0", -222, "FORM:DIG?", ""},
        Wert{"FORM:DIG -3", -222, "FORM:DIG?", ""},
        Wert{"FORM:DIG 99999999999999999999", -222, "FORM:DIG?", ""},
        Wert{"FORM:DIG 2.5", -224, "FORM:DIG?", ""}, Wert{"FORM:DIG abc", -224, "FORM:DIG?", ""},
        Wert{"FORM:DIG 5 5", -224, "FORM:DIG?", ""}, Wert{"FORM:DIG 1e", -224, "FORM:DIG?", ""},
        Wert{"DISP:FUNC PER", 0, "DISP:FUNC?", "PER"}, Wert{"DISP:FUNC rpm", 0, "DISP:FUNC?", "RPM"},
        Wert{"DISP:FUNC 1", 0, "DISP:FUNC?", "FREQ"}, Wert{"DISP:FUNC FREQUENCY", 0, "DISP:FUNC?", "FREQ"},
        Wert{"DISP:FUNC FREQU", -224, "DISP:FUNC?", ""}, Wert{"DISP:FUNC 4", -222, "DISP:FUNC?", ""},
        Wert{"DISP:CONT 50", 0, "DISP:CONT?", "50"}, Wert{"DISP:CONT 51", -222, "DISP:CONT?", ""},
        Wert{"STR OFF", 0, "STR?", "0"}, Wert{"STREAM:STATE 0", 0, "STREAM?", "0"},
        Wert{"STR 2", -222, "STR?", ""}, Wert{"STR AUS", -224, "STR?", ""},
        Wert{"STR:CHAN PER", 0, "STR:CHAN?", "PER"}, Wert{"STR:CHAN BOTH", -224, "STR:CHAN?", ""},
        Wert{"FORM:UNIT EXP", 0, "FORM:UNIT?", "EXP"}, Wert{"FORM:DEC COMM", 0, "FORM:DEC?", "COMM"},
        Wert{"FORM:MHZ 1", 0, "FORM:MHZ?", "1"},
        Wert{"FREQ:GATE:TIME 0.01", 0, "FREQ:GATE:TIME?", "0.010013"},
        Wert{"FREQ:GATE:TIME 100 ms", 0, "FREQ:GATE:TIME?", "0.100133"},
        Wert{"FREQ:GATE:TIME 2S", 0, "FREQ:GATE:TIME?", "1.999663"},
        Wert{"FREQ:GATE:TIME MIN", 0, "FREQ:GATE:TIME?", "0.001001"},
        Wert{"FREQ:GATE:TIME 0.0004", -222, "FREQ:GATE:TIME?", ""},
        Wert{"FREQ:GATE:TIME -1", -222, "FREQ:GATE:TIME?", ""},
        Wert{"FREQ:GATE:TIME 1 h", -224, "FREQ:GATE:TIME?", ""},
        Wert{"FREQ:GATE:TIME 11.02", -221, "FREQ:GATE:TIME?", ""},  // not shorter than the timeout
        Wert{"FREQ:TIM 20", 0, "FREQ:TIM?", "19.999631"}, Wert{"FREQ:TIM 0.3", -221, "FREQ:TIM?", ""},
        Wert{"FREQ:TIM 200", -222, "FREQ:TIM?", ""},  // the interval would reach 2^32 capture ticks
        Wert{"FREQ:PRESC 4294967295", 0, "FREQ:PRESC?", "4294967295"},
        Wert{"FREQ:PRESC 4294967296", -222, "FREQ:PRESC?", ""}, Wert{"FREQ:PRESC 0", -222, "FREQ:PRESC?", ""},
        Wert{"FREQ:PRESC:STAT ON", 0, "FREQ:PRESC:STAT?", "1"}, Wert{"RPM:DIV 2", 0, "RPM:DIV?", "2"},
        Wert{"RPM:DIV 0", -222, "RPM:DIV?", ""}, Wert{"FREQ:METH LSQ", 0, "FREQ:METH?", "LSQ"},
        Wert{"SENS:FREQ:METH 1", 0, "FREQ:METHOD?", "LSQ"}, Wert{"FREQ:METH 2", -222, "FREQ:METH?", ""},
        Wert{"FREQ:METH LSQUARE", -224, "FREQ:METH?", ""}));

TEST_F(Befehle, EinstellungenWirken) {
  zeile("DISP:CONT 12");
  EXPECT_EQ(lcd_kontrast, 12);
  EXPECT_EQ(simbus::reg(PWM::CH3_CC), 12u) << "the contrast goes to the PWM at once";
  zeile("FORM:UNIT EXP;DEC COMM");
  EXPECT_EQ(anzeige_format, 3);
  zeile("FORM:UNIT NAME");
  EXPECT_EQ(anzeige_format, 2) << "one bit each";
  zeile("DISP:FUNC RPM;:STR:CHAN RPM;:FREQ:PRESC 10;PRESC:STAT ON");
  zeile("RPM:DIV 4;:FREQ:TIM 5;GATE:TIME 1");
  EXPECT_EQ(anzeige_funktion, DREHZAHL);
  EXPECT_EQ(ser_ausgabe_kanal, UPM1);
  EXPECT_EQ(F1_faktor, 10u);
  EXPECT_EQ(F1_vorteiler_aktiv, 1);
  EXPECT_EQ(F1_upm_divisor, 4u);
  EXPECT_EQ(F1_timeout, 4993u);
  EXPECT_EQ(F1_messzeit, 999u);
  EXPECT_TRUE(fehler().empty());
  // *RST: every setting back to its build value, the stream's apart
  zeile("STR OFF;*RST");
  EXPECT_EQ(anzeige_funktion, EINST_ANZEIGE_FUNKTION);
  EXPECT_EQ(ser_ausgabe_kanal, UPM1) << "communication settings stay";
  EXPECT_EQ(ser_ausgabe_an, 0);
  EXPECT_EQ(F1_faktor, static_cast<uint32_t>(EINST_F1_FAKTOR));
  EXPECT_EQ(F1_vorteiler_aktiv, EINST_F1_VORTEILER_AKTIV);
  EXPECT_EQ(F1_upm_divisor, static_cast<uint32_t>(EINST_F1_UPM_DIVISOR));
  EXPECT_EQ(F1_timeout, static_cast<uint32_t>(EINST_F1_TIMEOUT));
  EXPECT_EQ(F1_messzeit, static_cast<uint32_t>(EINST_F1_MESSZEIT));
  EXPECT_EQ(anzeige_format, EINST_ANZEIGE_FORMAT);
  EXPECT_EQ(lcd_kontrast, EINST_LCD_KONTRAST);
  EXPECT_EQ(simbus::reg(PWM::CH3_CC), static_cast<uint32_t>(EINST_LCD_KONTRAST));
}

TEST_F(Befehle, IntervallgrenzeJeTakt) {
  // 2 x gate + timeout + 3 s below 2^32 capture ticks: timeout up to 110.86 s at
  // 150 MHz, 53.60 s at 300 MHz with the gate of 333 ticks
  EXPECT_EQ(zeile("FREQ:TIM 100;TIM?"), "100.000156\r\n");
  EXPECT_EQ(zeile("FREQ:TIM? MAX"), "110.864623\r\n");
  zeile("FREQ:TIM 20");
  SystemCoreClock = 300000000;
  EXPECT_EQ(zeile("FREQ:TIM? MAX"), "53.598369\r\n");
  zeile("FREQ:TIM 54");
  EXPECT_EQ(fehler(), std::vector<int>{-222});
  zeile("FREQ:TIM 53");
  EXPECT_TRUE(fehler().empty());
  zeile("FREQ:GATE:TIME 0.6");
  EXPECT_TRUE(fehler().empty());
  zeile("FREQ:GATE:TIME 0.7");
  EXPECT_EQ(fehler(), std::vector<int>{-222}) << "53 s + 2 x 0.7 s + 3 s reach the limit";
  zeile("FREQ:GATE:TIME 53");
  EXPECT_EQ(fehler(), std::vector<int>{-221}) << "a gate equal to the timeout";
  SystemCoreClock = 150000000;
}

// MINimum and MAXimum mean the same to a query and to a setting: for every
// setting with a header, the value "X? MAX" names is what "X MAX" sets, and
// "X <that value>" sets it too; one step beyond is refused. At both clocks,
// with the gate and the timeout apart from their build values.
TEST_F(Befehle, MinMaxWieAbfrageSoEinstellung) {
  for (const uint32_t takt : {150000000u, 300000000u}) {
    for (const char *vorher : {"*RST", "FREQ:TIM 20;GATE:TIME 2", "FREQ:GATE:TIME 0.001;:FREQ:TIM 0.002"}) {
      SystemCoreClock = takt;
      zeile(vorher);
      ASSERT_TRUE(fehler().empty()) << vorher;
      for (uint8_t i = 0; i < EINSTELLUNGEN_ANZAHL; i++) {
        const einstellung &e = EINSTELLUNGEN[i];
        if (e.kopf == nullptr) {
          continue;
        }
        // the query form of the header: its long form without optional nodes
        std::string kopf;
        for (const char *c = e.kopf; *c != '\0'; c++) {
          if (*c == '[') {
            while (*c != ']') {
              c++;
            }
            continue;
          }
          kopf.push_back(*c);
        }
        if (kopf[0] == ':') {
          kopf.erase(0, 1);
        }
        const std::string stand = zeile((":" + kopf + "?").c_str());
        for (const char *wort : {"MIN", "MAX"}) {
          const std::string ort = kopf + " " + wort + " at " + std::to_string(takt) + " after " + vorher;
          std::string grenze = zeile((":" + kopf + "? " + wort).c_str());
          ASSERT_GE(grenze.size(), 2u) << ort;
          grenze.resize(grenze.size() - 2);
          EXPECT_EQ(zeile((":" + kopf + " " + wort + ";:" + kopf + "?").c_str()), grenze + "\r\n") << ort;
          EXPECT_EQ(zeile((":" + kopf + " " + stand.substr(0, stand.size() - 2) + ";:" + kopf + " " + grenze +
                           ";:" + kopf + "?")
                              .c_str()),
                    grenze + "\r\n")
              << ort;
          EXPECT_TRUE(fehler().empty()) << ort;
          zeile((":" + kopf + " " + stand.substr(0, stand.size() - 2)).c_str());
        }
        // one step beyond MIN and MAX is refused (integers and gate ticks)
        if (e.form.art == einst_art::GANZ || e.form.art == einst_art::TORZEIT) {
          const uint32_t alt = einst_lesen(e);
          const uint32_t unten = einst_min(e);
          const uint32_t oben = einst_max(e);
          if (unten > 0) {
            EXPECT_FALSE(unten - 1 >= static_cast<uint32_t>(e.unten) &&
                         (e.pruefen == nullptr || e.pruefen(unten - 1) == 0))
                << kopf << " below MIN";
          }
          if (oben < 0xFFFFFFFFu) {
            EXPECT_FALSE(oben + 1 <= e.oben && (e.pruefen == nullptr || e.pruefen(oben + 1) == 0))
                << kopf << " above MAX";
          }
          EXPECT_EQ(einst_lesen(e), alt);
        }
      }
    }
  }
  SystemCoreClock = 150000000;
  EXPECT_EQ(zeile("DISP:FUNC? MAX;:DISP:FUNC MAX;:DISP:FUNC?;:FORM:UNIT? MAX;:DISP:CONT? MAX"),
            "RPM;RPM;EXP;50\r\n");
}

TEST_F(Befehle, FehlerWarteschlange) {
  for (int i = 0; i < 12; i++) {
    zeile(i % 2 == 0 ? "FOO" : "FORM:DIG 0");
  }
  EXPECT_EQ(befehle_fehler_anzahl(), 8u);
  EXPECT_EQ(zeile("SYST:ERR:COUN?"), "8\r\n");
  EXPECT_EQ(zeile("SYST:ERR?"), "-113,\"Undefined header\"\r\n");
  EXPECT_EQ(zeile("SYST:ERR?"), "-222,\"Data out of range\"\r\n");
  EXPECT_EQ(fehler(), (std::vector<int>{-113, -222, -113, -222, -113, -350})) << "the newest place: overflow";
  EXPECT_EQ(zeile("SYST:ERR?"), "0,\"No error\"\r\n");
  zeile("FOO;FOO");
  zeile("*CLS");
  EXPECT_EQ(befehle_fehler_anzahl(), 0u);
}

// FETCh? in NR3 whatever the display's format, with the digits that round
// the result by less than a tenth of its uncertainty.
TEST_F(Befehle, FetchInExponentformUnabhaengigVomAnzeigeformat) {
  EXPECT_EQ(zeile("FETC?"), "9.91E+37\r\n") << "no result yet";
  EXPECT_EQ(fehler(), std::vector<int>{-230});
  ergebnis(12345.678, 0.40824829046386302 / 12500000);  // two stamps over 1/3 s: u = 3.3e-8 of the value
  EXPECT_EQ(zeile("FETC?"), "1.234567800E+4\r\n");
  nur_MHz = 1;
  anzeige_format = 2;
  zeile("FORM:DIG 3");
  EXPECT_EQ(zeile("FETC?;CONF:PER;:FETC?;:CONF?"), "1.234567800E+4;8.100000664E-5;PER\r\n");
  EXPECT_EQ(zeile("CONF:FREQ;FETC?"), "") << "FETC? after CONF: is CONF:FETC?";
  EXPECT_EQ(fehler(), std::vector<int>{-113});
  EXPECT_EQ(nur_MHz, 1) << "the display's format is untouched";
  ergebnis(__builtin_inf(), 0.0);
  EXPECT_EQ(zeile("FETC?"), "9.9E+37\r\n") << "over range";
  EXPECT_TRUE(fehler().empty());
}

// The measurement function: one setting, named by CONFigure, MEASure and
// [SENSe:]FUNCtion (as a keyword or a string), reported by CONFigure?.
TEST_F(Befehle, MessfunktionWaehlen) {
  EXPECT_EQ(zeile("CONF?;FUNC?"), "FREQ;FREQ\r\n");
  EXPECT_EQ(zeile("FUNC \"PER\";FUNC?;:CONF?"), "PER;PER\r\n");
  EXPECT_EQ(zeile("SENS:FUNC 'freq';:CONF?;:CONF:SCAL:PER;:SENS:FUNC?"), "FREQ;PER\r\n");
  zeile("FUNC \"FREQ");
  zeile("FUNC PWIDX");
  zeile("CONF:FREQ 1");
  zeile("CONF:FREQ?");
  EXPECT_EQ(fehler(), (std::vector<int>{-224, -224, -108, -113}));
  EXPECT_EQ(zeile("CONF?"), "PER\r\n") << "refused commands change nothing";
  EXPECT_EQ(zeile("*RST;CONF?"), "FREQ\r\n");
  EXPECT_TRUE(fehler().empty());
  // a function's node of several words, and the parameter of one that takes it
  EXPECT_EQ(zeile("FUNC TOT:TIM;FUNC?;:FUNC TOTALIZE:CONTINUOUS;FUNC?"), "TOT:TIM;TOT:CONT\r\n");
  EXPECT_EQ(zeile("CONF:TOT:TIM 0.5;:CONF?;:TOT:GATE:TIME?"), "TOT:TIM;0.499665\r\n");
  zeile("CONF:TOT:TIM 1000");
  zeile("FUNC TOT:TIMX");
  EXPECT_EQ(fehler(), (std::vector<int>{-222, -224}));
  zeile("*RST");
}

// A least-squares result: digits from the fit's uncertainty, up to 15,
// whatever the display holds.
TEST_F(Befehle, FunktionenDesZweitenEingangs) {
  // a channel list or the node's number; a numbered node's short form carries the number
  EXPECT_EQ(zeile("CONF:FREQ (@2);:CONF?;:CONF:PER (@2);:CONF?;:CONF:FREQ (@1);:CONF?"),
            "FREQ2;PER2;FREQ\r\n");
  EXPECT_EQ(zeile("CONF:FREQ2;:CONF?;:FUNC FREQUENCY2;FUNC?;:CONF:FREQ:RAT;:CONF?;:CONF:TINT;:CONF?"),
            "FREQ2;FREQ2;FREQ:RAT;TINT\r\n");
  EXPECT_EQ(zeile("CONF:PHAS;:CONF?;:CONF:PER;:CONF?"), "PHAS;PER\r\n");
  zeile("CONF:FREQ (@3)");
  zeile("CONF:FREQ 1");
  zeile("CONF:FREQ2 (@2)");
  EXPECT_EQ(fehler(), (std::vector<int>{-224, -108, -108}));
  EXPECT_EQ(zeile("INP2:SLOP POS;:INP:SLOP?;:INPUT2:SLOPE?;:TINT:AVER:COUN 1000;COUN?"), "NEG;POS;1000\r\n");
  EXPECT_EQ(F2_flanke_stop, 1);
  EXPECT_EQ(F2_flanke_start, 0) << "INP2 is not INP";
  zeile("INP:SLOP POS");
  EXPECT_EQ(F2_flanke_start, 1);
  EXPECT_EQ(zeile("INPUT:SLOP?;:INP2:SLOP?"), "POS;POS\r\n");
  EXPECT_TRUE(fehler().empty());
  zeile("*RST");
}

TEST_F(Befehle, FetchMitDenStellenDerKleinstenQuadrate) {
  const struct {
    double u;  // Hz, of 12345.678901234567 Hz
    const char *antwort;
  } faelle[] = {
      {1e-3, "1.23456789E+4"},         // 9 digits round by 5e-5 Hz at most, below u/10; 8 would not
      {1.0, "1.23457E+4"},             // 0.05 Hz at most
      {1e-12, "1.23456789012346E+4"},  // beyond double's digits: 15
  };
  for (const auto &f : faelle) {
    ergebnis(12345.678901234567, f.u / 12345.678901234567);
    EXPECT_EQ(zeile("FETC?"), std::string(f.antwort) + "\r\n") << f.u;
  }
}

// FETCh:UNCertainty?: the standard uncertainty of what FETCh? reads, in its
// unit, two digits: the result's (two time stamps: their quantisation) with
// the rounding to the digits FETCh? gives, unit / sqrt(12) of the last.
TEST_F(Befehle, UnsicherheitDesLetztenErgebnisses) {
  EXPECT_EQ(zeile("FETC:UNC?"), "9.91E+37\r\n") << "no result yet";
  EXPECT_EQ(fehler(), std::vector<int>{-230});
  // 1/3 s of two stamps: 1/sqrt(6) tick of it is 3.27e-8; FETCh?'s ten
  // digits round by far less, so that u is what it reads
  ergebnis(1e6, 0.40824829046386302 / 12500000);
  EXPECT_EQ(zeile("FETC?;:FETCH:UNCERTAINTY?;:CONF:PER;:FETC?;:FETC:UNC?"),
            "1.000000000E+6;3.3E-2;1.000000000E-6;3.3E-14\r\n");
  zeile("CONF:FREQ");
  const struct {
    double wert, u;
    const char *antwort;
  } faelle[] = {
      {1e6, 1.234e-4, "1.2E-4"},
      {1e6, 9.96e-5, "1.0E-4"},  // the two digits round up
      {1e6, 12.0, "1.2E+1"},
      {12.345e6, 0.1, "1.0E-1"},  // FETCh? gives 1.23450000E+7: its rounding adds 0.17 % of u
      {9.99e-3, 1e-9, "1.0E-9"},
  };
  for (const auto &f : faelle) {
    ergebnis(f.wert, f.u / f.wert);
    EXPECT_EQ(zeile("FETC:UNC?"), std::string(f.antwort) + "\r\n") << f.wert << " " << f.u;
  }
  ergebnis(__builtin_inf(), 0.0);  // over range: not known
  EXPECT_EQ(zeile("FETC:UNC?"), "9.91E+37\r\n");
  EXPECT_EQ(zeile("FETC:UNC? 1"), "");
  EXPECT_EQ(fehler(), std::vector<int>{-108});
}

TEST_F(Befehle, ReadWartetAufDasNaechsteErgebnis) {
  ergebnis(1000.0, 3.3e-8);
  EXPECT_EQ(zeile("READ?;*OPC?"), "") << "waits";
  bearbeiten();
  EXPECT_EQ(leitung, "");
  ergebnis(2000.0, 3.3e-8);
  bearbeiten();
  EXPECT_EQ(leitung, "2.000000000E+3;1\r\n") << "the rest of the line after the value";
  // a reply begun before the wait ends first: no result line can fall into it
  EXPECT_EQ(zeile("*OPC?;MEAS:PER?;*OPC?"), "1\r\n");
  ergebnis(4000.0, 3.3e-8);
  leitung.clear();
  bearbeiten();
  EXPECT_EQ(leitung, "2.500000000E-4;1\r\n");
  // a restart of the measurement without a result: not a number
  EXPECT_EQ(zeile("MEAS:FREQ?"), "");
  F1_neustarts++;
  F1_ergebnis_gueltig = 0;
  messung_neustart();
  bearbeiten();
  EXPECT_EQ(leitung, "9.91E+37\r\n");
  EXPECT_EQ(fehler(), std::vector<int>{-230});
}

TEST_F(Befehle, EmpfangDurchRingUndZeilenpuffer) {
  empfangen("FORM:DIG 4\r\nFORM:DIG?\n");
  bearbeiten(1);
  EXPECT_EQ(leitung, "4\r\n") << "every line waiting in one pass";

  // too long, an invalid byte, a framing error, an overrun: the whole line is
  // dropped with its error, the next line counts again
  leitung.clear();
  empfangen("FORM:DIG 5;" + std::string(BEFEHL_ZEILE_MAX - 10, ' ') + "\n");  // one too many
  empfangen("FORM:DIG 6\x80\n");
  empfangen("FORM:DIG 7\n", 0);
  empfangen("FORM:DIG 8\n");
  empfang.push_back('9' | UART0::UARTDR_FE);
  empfangen("\n");
  empfangen("X", UART0::UARTDR_OE);
  empfangen("\n");
  empfangen("FORM:DIG");
  empfangen("\n", UART0::UARTDR_OE);  // characters lost, the LF came: the line ends
  bearbeiten();
  EXPECT_EQ(F1_stellen, 8u);
  // the two lines lost to overruns in a row are one entry
  EXPECT_EQ(zeile("SYST:ERR:COUN?"), "4\r\n");
  EXPECT_EQ(fehler(), (std::vector<int>{-363, -101, -362, -363}));

  // a break drops the line so far without an error
  leitung.clear();
  empfangen("FORM:DIG 2");
  empfang.push_back(UART0::UARTDR_BE | UART0::UARTDR_FE);
  empfangen("FORM:DIG?\n");
  bearbeiten();
  EXPECT_EQ(leitung, "8\r\n");
  EXPECT_TRUE(fehler().empty());

  // a full buffer fits, also when the line is longer than the ring
  leitung.clear();
  empfangen("FORM:DIG?" + std::string(BEFEHL_ZEILE_MAX - 9, ' ') + "\n");
  bearbeiten();
  EXPECT_EQ(leitung, "8\r\n");
}

// The main loop held up (a save) while a flood comes in: the interrupt keeps
// the FIFO empty, the ring takes what fits, and the lines that do not fit are
// dropped whole, counted in one -363, never glued to the next line. Cases:
// the loss beginning and ending inside a line or at a line end, CR LF.
struct FlutFall {
  const char *vorweg;  // a first line answering "1", or ""
  const char *zeile;   // a line answering "1", sent `anzahl` times
  int anzahl;
};
class VollerRing : public Befehle, public ::testing::WithParamInterface<FlutFall> {};

TEST_P(VollerRing, GanzeZeilenVerworfenUndGezaehlt) {
  const FlutFall fall = GetParam();
  std::string flut = fall.vorweg;
  for (int i = 0; i < fall.anzahl; i++) {
    flut += fall.zeile;
  }
  for (const char c : flut) {
    empfangen(std::string(1, c));  // one interrupt per character, no main-loop pass
    ASSERT_TRUE(empfang.empty());
  }
  EXPECT_EQ(simbus::reg(UART0::UARTIMSC), UART0::INT_RX | UART0::INT_RT) << "never masked";
  empfangen("FORM:DIG?\n");  // after the loss, the ring has room again only once the loop ran
  bearbeiten(200);
  empfangen("FORM:DIG?\n");
  bearbeiten();

  const std::string antwort_eins = "1\r\n";
  int beantwortet = 0;
  size_t pos = 0;
  while (leitung.compare(pos, antwort_eins.size(), antwort_eins) == 0) {
    beantwortet++;
    pos += antwort_eins.size();
  }
  const std::string rest = leitung.substr(pos);
  ASSERT_GT(beantwortet, 0);
  const int gesendet = fall.anzahl + (*fall.vorweg != '\0' ? 1 : 0);
  ASSERT_LT(beantwortet, gesendet);
  EXPECT_EQ(rest, "7\r\n") << "the line after the flood whole, the one sent into the full ring lost";
  const std::string fehlertext = zeile("SYST:ERR?");
  const int verloren = gesendet + 1 - beantwortet;
  EXPECT_EQ(fehlertext, "-363,\"Input buffer overrun;" + std::to_string(verloren) + " lines lost\"\r\n");
  EXPECT_EQ(zeile("SYST:ERR?"), "0,\"No error\"\r\n");
}

INSTANTIATE_TEST_SUITE_P(Faelle, VollerRing,
                         // the ring takes 2045 characters (three places kept for the marker)
                         ::testing::Values(FlutFall{"", "*OPC?\n", 600},    // 340 x 6 + 5: inside a line
                                           FlutFall{"", "*OPC?\r\n", 600},  // CR LF: one line, not two
                                           FlutFall{"*OPC?     \n", "*OPC?\n",
                                                    600}));  // 11 + 339 x 6: at a line end

TEST_F(Befehle, EineVerloreneZeile) {
  // the UART's own overrun inside a line: one line, said in the singular
  empfangen("*OPC?");
  empfangen("?", UART0::UARTDR_OE);
  empfangen("\n*OPC?\n");
  bearbeiten();
  EXPECT_EQ(leitung, "1\r\n");
  EXPECT_EQ(zeile("SYST:ERR?"), "-363,\"Input buffer overrun;1 line lost\"\r\n");
}

TEST_F(Befehle, ZeilenJeDurchgangZeitlichBegrenzt) {
  // 400 us per timer read: after the third line the millisecond is used up
  uint32_t us = 0;
  simbus::on_read(TIMER::TIMELR, [&us](uint32_t) { return us += 400; });
  empfangen("*OPC?\n*OPC?\n*OPC?\n*OPC?\n*OPC?\n");
  bearbeiten(1);
  EXPECT_EQ(leitung, "1\r\n1\r\n1\r\n");
  bearbeiten(1);
  EXPECT_EQ(leitung, "1\r\n1\r\n1\r\n1\r\n1\r\n");
}

TEST_F(Befehle, RxPullNachRuhepegel) {
  simbus::reg(IO_BANK0::gpio_ctrl(17)) = IO_BANK0::FUNCSEL_UART;
  befehle_init();
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(17)) & (PADS_BANK0::PUE | PADS_BANK0::PDE), PADS_BANK0::PUE);
  simbus::reg(PADS_BANK0::gpio(17)) = 0x56;
  simbus::reg(IO_BANK0::gpio_ctrl(17)) = IO_BANK0::FUNCSEL_UART | IO_BANK0::INOVER_INVERT;
  befehle_init();
  EXPECT_EQ(simbus::reg(PADS_BANK0::gpio(17)), 0x56u) << "inverted: idle is low, the pull-down stays";
}

}  // namespace
