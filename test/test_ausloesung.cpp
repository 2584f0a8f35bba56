// Trigger model, reading memory, NR3 readings and statistics on the
// simulated bus: which results become readings (bus trigger, sample count,
// continuous), waits that end and deadlocks that are refused, the memory's
// overflow (the newest kept) and read-out, the digits of each reading, and
// mean / deviation / Allan deviation against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ausloesung.h"
#include "befehl_leitung.h"
#include "statistik.h"

namespace {

using Ausloesung = BefehlLeitung;

TEST(Nr3, ZiffernUndExponent) {
  const struct {
    double x;
    uint8_t stellen;
    const char *text;
  } faelle[] = {
      {1000.0, 7, "1.000000E+3"},
      {999.99996, 7, "1.000000E+3"},  // rounds up into the next decade
      {999.99994, 7, "9.999999E+2"},
      {1.23456e-4, 3, "1.23E-4"},
      {9.9996e-5, 4, "1.000E-4"},
      {123456789012345.6, 15, "1.23456789012346E+14"},
      {0.1 + 0.2, 15, "3.00000000000000E-1"},
      {1.0, 1, "1E+0"},
      {2.5e-300, 2, "2.5E-300"},
      {__builtin_inf(), 7, "9.9E+37"},
      {__builtin_nan(""), 7, "9.91E+37"},
  };
  for (const auto &f : faelle) {
    char t[32];
    nr3_schreiben(t, f.x, f.stellen);
    EXPECT_STREQ(t, f.text) << f.x;
  }
}

// The digits round by less than a tenth of u, and one fewer would not
// (for a value with leading digit 1, where the rounding is largest).
TEST(Nr3, StellenUnterEinemZehntelDerUnsicherheit) {
  for (const double rel : {3e-2, 1e-4, 3.27e-8, 1e-9, 7e-12, 3e-13}) {
    const int d = nr3_stellen(rel);
    EXPECT_LE(0.5 * std::pow(10.0, 1 - d), 0.1 * rel + 1e-30) << rel;
    EXPECT_GT(0.5 * std::pow(10.0, 2 - d), 0.1 * rel) << rel;
  }
  EXPECT_EQ(nr3_stellen(1e-18), 15) << "no more than a double holds";
  EXPECT_EQ(nr3_stellen(0.0), 15);
  EXPECT_EQ(nr3_stellen(5.0), 1);
}

TEST_F(Ausloesung, BusTriggerUndProbenanzahl) {
  zeile("INIT:CONT OFF;:TRIG:SOUR BUS;:SAMP:COUN 3");
  ergebnis(1.0);
  EXPECT_EQ(frage("DATA:POIN?"), "0") << "idle: no readings";
  zeile("INIT");
  ergebnis(2.0);
  EXPECT_EQ(frage("DATA:POIN?"), "0") << "waiting for the trigger";
  zeile("INIT");
  EXPECT_EQ(fehler(), std::vector<int>{-213});
  zeile("*TRG");
  for (const double f : {1000.0, 1001.0, 1002.0, 1003.0}) {
    ergebnis(f);
  }
  EXPECT_EQ(frage("DATA:POIN?;:FETC?"), "3;1.000000000E+3,1.001000000E+3,1.002000000E+3");
  zeile("*TRG");
  EXPECT_EQ(fehler(), std::vector<int>{-211}) << "idle again";
  EXPECT_EQ(frage("FETC?"), "1.000000000E+3,1.001000000E+3,1.002000000E+3") << "FETC? reads, does not remove";
}

TEST_F(Ausloesung, WartenBisZurLetztenLesung) {
  zeile("INIT:CONT OFF;:SAMP:COUN 2");
  EXPECT_EQ(zeile("INIT;FETC?;*OPC?"), "") << "FETC? waits for the readings of the INIT";
  ergebnis(10.0);
  bearbeiten();
  EXPECT_EQ(leitung, "");
  ergebnis(20.0);
  bearbeiten();
  EXPECT_EQ(leitung, "1.000000000E+1,2.000000000E+1;1\r\n");
  zeile("INIT;*OPC;*ESR?");
  EXPECT_EQ(leitung, "0\r\n") << "operation complete only when the readings are in";
  ergebnis(1.0);
  ergebnis(2.0);
  EXPECT_EQ(frage("*ESR?"), "1");
  EXPECT_EQ(zeile("INIT;*WAI;DATA:POIN?"), "");
  ergebnis(3.0);
  ergebnis(4.0);
  bearbeiten();
  EXPECT_EQ(leitung, "2\r\n");
  // ABORt ends the readings under way
  zeile("INIT");
  ergebnis(5.0);
  zeile("ABOR");
  ergebnis(6.0);
  EXPECT_EQ(frage("DATA:POIN?;:STAT:OPER:COND?"), "1;0");
}

TEST_F(Ausloesung, ReadMitNeustartMittendrin) {
  zeile("SAMP:COUN 2");
  EXPECT_EQ(zeile("READ?"), "");
  ergebnis(50.0);
  neustart();
  bearbeiten();
  EXPECT_EQ(leitung, "5.000000000E+1,9.91E+37\r\n") << "the reading missing as not-a-number";
  EXPECT_EQ(fehler(), std::vector<int>{-230});
}

// Continuous: every result a reading; the memory keeps the newest 1024.
TEST_F(Ausloesung, SpeicherUeberlaufBehaeltDieNeuesten) {
  zeile("INIT:CONT OFF;:INIT:CONT ON");  // an empty memory
  for (int i = 1; i <= 1030; i++) {
    ergebnis(i);
  }
  EXPECT_EQ(frage("DATA:POIN?;:STAT:QUES:COND?;:STAT:QUES?"), "1024;16384;16384");
  EXPECT_EQ(frage("DATA:REM? 2"), "7.000000000E+0,8.000000000E+0") << "1 to 6 overwritten";
  EXPECT_EQ(frage("DATA:POIN?"), "1022");
  EXPECT_EQ(frage("R? 2"),
            "#229"
            "9.000000000E+0,1.000000000E+1");
  const std::string rest = frage("R?");
  EXPECT_EQ(rest.substr(0, 7), "#515299")
      << "5 length digits, 1020 readings of 14 characters and 1019 commas";
  EXPECT_EQ(rest.size(), 7u + 15299u);
  EXPECT_EQ(rest.substr(rest.size() - 14), "1.030000000E+3");
  EXPECT_EQ(frage("R?;DATA:POIN?"), "#10;0") << "empty";
  ergebnis(1.0);
  EXPECT_EQ(frage("DATA:POIN?"), "1") << "gap-free: the next result is the next reading";
  zeile("INIT:CONT OFF;:INIT");
  EXPECT_EQ(frage("DATA:POIN?;:STAT:QUES:COND?"), "0;0") << "INIT empties the memory";
}

TEST_F(Ausloesung, StatistikMittelStreuungAllan) {
  zeile("CALC:AVER:STAT ON;COUN 5");
  for (const double f : {1000.0, 1002.0, 1001.0, 999.0}) {
    ergebnis(f);
  }
  // mean 1000.5 (to a tenth of s/sqrt(n)), s = sqrt(5/3), ADEV = sqrt((4+1+4)/3/2)/1000.5
  char s[32];
  nr3_schreiben(s, std::sqrt(5.0 / 3.0), 3);
  EXPECT_EQ(frage("CALC:AVER:ALL?"),
            std::string("1.0005E+3,") + s + ",9.99000000000000E+2,1.00200000000000E+3,4");
  EXPECT_EQ(frage("CALC:AVER:ADEV?"), "1.22E-3");
  ergebnis(__builtin_inf());  // over range: left out, and it breaks the chain
  ergebnis(1000.0);
  ergebnis(1003.0);  // the fifth: no more
  EXPECT_EQ(frage("CALC:AVER:ALL?").substr(frage("CALC:AVER:ALL?").rfind(',') + 1), "5");
  EXPECT_EQ(frage("CALC:AVER:ADEV?"), "1.22E-3") << "no difference across the over-range gate";
  zeile("CALC:AVER:CLE");
  EXPECT_EQ(frage("CALC:AVER:ALL?"), "9.91E+37,9.91E+37,9.91E+37,9.91E+37,0");
  EXPECT_EQ(fehler(), std::vector<int>{-230});
  zeile("CALC:AVER:STAT OFF");
  ergebnis(1.0);
  EXPECT_EQ(frage("CALC:AVER:ADEV?"), "9.91E+37") << "off: nothing taken";
  EXPECT_EQ(fehler(), std::vector<int>{-230});
}

// 15 digits stay exact with a large offset: sums of offsets from the first.
TEST_F(Ausloesung, StatistikGenauBeiGrossemWert) {
  zeile("CALC:AVER:STAT ON");
  ergebnis(10000000.000001, 0, 1e-15);
  ergebnis(10000000.000003, 0, 1e-15);
  EXPECT_EQ(frage("CALC:AVER:ALL?").substr(0, 21), "1.00000000000020E+7,1");
}

// FULL: number, value to a tenth of u, u, device time of the gate end
// (exact differences across 32-bit wraps of the stamps), unit.
TEST_F(Ausloesung, VolleStromzeile) {
  zeile("STR:FORM FULL");
  const uint32_t stempel = 0x10000000u;
  const uint32_t wrap = static_cast<uint32_t>(7500000000ull & 0xFFFFFFFFu);
  const struct {
    uint32_t ms;
    uint32_t stempel;  // counting down
    double f;
    const char *zeile;
  } faelle[] = {
      {1000, stempel, 1000.0, ",1.000000000E+3,4.6E-5,1.000000000,Hz"},
      {1334, stempel - 12500000u, 1000.0, ",1.000000000E+3,4.6E-5,1.333333333,Hz"},
      // 200 s later: the stamps wrapped once (7.5e9 ticks)
      {201334, stempel - 12500000u - wrap, 1000.0, ",1.000000000E+3,4.6E-5,201.333333333,Hz"},
      {201668, stempel - 25000000u - wrap, __builtin_inf(), ",9.9E+37,9.91E+37,201.666666667,Hz"},
      // no F1 edge since (a result of F2 alone): the millisecond clock goes on
      {202002, stempel - 25000000u - wrap, 1000.0, ",1.000000000E+3,4.6E-5,202.000666667,Hz"},
      // and an edge again: from the last edge's stamp
      {202336, stempel - 50050000u - wrap, 1000.0, ",1.000000000E+3,4.6E-5,202.334666667,Hz"},
  };
  for (const auto &f : faelle) {
    ms_takte = f.ms;
    F1_end_zeit = f.stempel;
    ergebnis(f.f);
    EXPECT_STREQ(strom_zeile("1.000000 kHz", F1_letztes_ergebnis, f.f, WANDEL_F),
                 ("@" + std::to_string(F1_ergebnis_nr) + f.zeile).c_str())
        << f.ms;
  }
  EXPECT_STREQ(strom_zeile("1.000000 ms ", F1_letztes_ergebnis, 1e-3, WANDEL_P) +
                   std::strlen(strom_zeile("", F1_letztes_ergebnis, 1e-3, WANDEL_P)) - 2,
               ",s");
  // a count: exact (uncertainty 0) or over range, in its own unit
  messergebnis zahl = F1_letztes_ergebnis;
  zahl.funktion = MF_SUMME;
  zahl.wert = 18750000.0;
  zahl.relativ = 0.0;
  zahl.ueberlauf = false;
  const std::string z = strom_zeile("18750000 Imp", zahl, zahl.wert, WANDEL_N);
  EXPECT_EQ(z.substr(z.find(',')), ",1.87500000000000E+7,0E+0,202.334666667,1");
  zahl.wert = __builtin_inf();
  zahl.ueberlauf = true;
  const std::string u = strom_zeile("Ueberlauf", zahl, zahl.wert, WANDEL_N);
  EXPECT_EQ(u.substr(u.find(',')), ",9.9E+37,9.91E+37,202.334666667,1");
  zeile("STR:FORM TEXT;*RST");
  EXPECT_STREQ(strom_zeile("1.000000 kHz", F1_letztes_ergebnis, 1000.0, WANDEL_F), "1.000000 kHz");
  zeile("STR:FORM FULL;*RST");
  EXPECT_EQ(frage("STR:FORM?"), "FULL") << "*RST leaves the stream format";
  zeile("STR:FORM TEXT");
}

}  // namespace
