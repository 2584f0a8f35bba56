// IEEE 488.2 status and the SCPI status registers on the simulated bus: the
// status byte and the standard event register through an error and *CLS,
// every new command's refusals, the OPERation and QUEStionable registers
// following the trigger system and the results, SYSTem:ERRor:ALL?, *TST?.
#include <gtest/gtest.h>

#include "befehl_leitung.h"
#include "rp2040.h"
#include "sim_bus.h"

namespace {

using Status = BefehlLeitung;

// The example of IEEE 488.2: an error, the status byte and *ESR? show it,
// *CLS clears it all; the enables let it through to the summary bits.
TEST_F(Status, FehlerDannEsrDannCls) {
  // *STB? has to come first on this line: once one reply is pending, a later *STB? in the same
  // line would also report 16.
  EXPECT_EQ(frage("*STB?;*ESR?"), "0;0");
  zeile("FOO");
  EXPECT_EQ(frage("*STB?"), "4") << "error queue not empty";
  // Two enables in series: *ESE 32 lets the command error bit reach bit 5 of the status byte, and
  // *SRE 32 lets bit 5 raise bit 6. The FOO still queued adds 4, so *STB? reads 64 + 32 + 4 = 100.
  zeile("*ESE 32;*SRE 32");
  EXPECT_EQ(frage("*STB?"), "100") << "event summary and request service";
  EXPECT_EQ(frage("*ESE?;*SRE?"), "32;32");
  EXPECT_EQ(frage("*ESR?;*ESR?"), "32;0") << "command error, cleared by reading";
  EXPECT_EQ(frage("*STB?"), "4");
  // The refused FOO does not end the line. *CLS still runs after it and empties both the queue and
  // the event register.
  zeile("FOO;*CLS");
  EXPECT_EQ(frage("*STB?;SYST:ERR?"), "0;0,\"No error\"");
  EXPECT_EQ(frage("*ESE?;*SRE?"), "32;32") << "*CLS leaves the enables";
  zeile("*RST");
  EXPECT_EQ(frage("*ESE?;*SRE?"), "32;32") << "so does *RST";
  zeile("*SRE 255");
  // 255 without bit 6 is 255 - 64 = 191.
  EXPECT_EQ(frage("*SRE?"), "191") << "bit 6 cannot be enabled";
}

TEST_F(Status, FehlerklassenImEreignisregister) {
  const struct {
    const char *zeile;
    const char *esr;
  } faelle[] = {
      {"FOO", "32"},                                  // -113 command error
      {"FORM:DIG 99", "16"},                          // -222 execution error
      {"FOO;FOO;FOO;FOO;FOO;FOO;FOO;FOO;FOO", "40"},  // -350 queue overflow: device-specific
      {"*OPC", "1"},                                  // operation complete
  };
  for (const auto &f : faelle) {
    // Starts each row from an empty queue and event register. Otherwise the bits would add up from
    // row to row, as they do on purpose in the overflow row: 32 from the FOOs plus 8 for the
    // overflow gives 40.
    zeile("*CLS");
    zeile(f.zeile);
    EXPECT_EQ(frage("*ESR?"), f.esr) << f.zeile;
  }
}

TEST_F(Status, NachrichtVerfuegbarWaehrendEinerAntwort) {
  EXPECT_EQ(frage("*STB?"), "0");
  // The text after the last semicolon is the *STB? reply, whatever *IDN? contains. The position
  // comes from a second, identical query, so both replies must have the same length.
  EXPECT_EQ(frage("*IDN?;*STB?").substr(frage("*IDN?;*STB?").rfind(';') + 1), "16");
}

TEST_F(Status, FehlerAlleAufEinmal) {
  zeile("FOO;FORM:DIG 0");
  EXPECT_EQ(frage("SYST:ERR:ALL?"), "-113,\"Undefined header\",-222,\"Data out of range\"");
  EXPECT_EQ(frage("SYST:ERR:ALL?"), "0,\"No error\"");
  for (int i = 0; i < 10; i++) {
    zeile("FOO");
  }
  const std::string alle = frage("SYST:ERR:ALL?");
  // The overflow entry is 21 characters long, 5 for the number and comma and 16 for the quoted
  // text. Finding it at size - 21 therefore proves that it is the last entry.
  EXPECT_EQ(alle.rfind("-350,\"Queue overflow\""), alle.size() - 21) << alle;
}

TEST_F(Status, SelbsttestSiehtErfassungTorUndEinstellungen) {
  // The result is a sum of bits: 1 for the acquisition (PIO machines and DMA channels), 2 for the
  // PWM gate, 4 for a setting out of range. The steps below clear or set one bit at a time.
  EXPECT_EQ(frage("*TST?"), "3") << "nothing runs on the bare bus";
  simbus::reg(PIO0::CTRL) = PIO0::CTRL_SM0_ENABLE | PIO0::CTRL_SM1_ENABLE | PIO0::CTRL_SM2_ENABLE;
  simbus::reg(DMA::CH0_CTRL_TRIG) = DMA::CTRL_EN;
  simbus::reg(DMA::ch_ctrl_trig(2)) = DMA::CTRL_EN;
  EXPECT_EQ(frage("*TST?"), "3") << "the rising-edge machine stopped";
  simbus::reg(PIO0::CTRL) |= PIO0::CTRL_SM3_ENABLE;
  // With all four machines now enabled, only the stopped channel can keep bit 1 set.
  simbus::reg(DMA::ch_ctrl_trig(2)) = 0;
  EXPECT_EQ(frage("*TST?"), "3") << "its channel stopped";
  simbus::reg(DMA::ch_ctrl_trig(2)) = DMA::CTRL_EN;
  EXPECT_EQ(frage("*TST?"), "2");
  simbus::reg(PWM::CH0_CSR) = PWM::CSR_EN;
  simbus::reg(PWM::INTE) = 1;
  EXPECT_EQ(frage("*TST?"), "0");
  F1_stellen = 16;
  EXPECT_EQ(frage("*TST?"), "4") << "a setting out of its range";
  F1_stellen = 7;
}

TEST_F(Status, OperationFolgtDemTriggersystem) {
  EXPECT_EQ(frage("STAT:OPER:COND?"), "16") << "continuous: measuring";
  // The closing STAT:OPER? discards what continuous measuring latched, so the 48 read later (32
  // waiting + 16 measuring) comes from this trigger cycle alone.
  zeile("INIT:CONT OFF;:TRIG:SOUR BUS;:SAMP:COUN 2;:STAT:OPER?");
  zeile("INIT");
  EXPECT_EQ(frage("STAT:OPER:COND?"), "32") << "waiting for the trigger";
  zeile("*TRG");
  EXPECT_EQ(frage("STAT:OPER:COND?"), "16");
  ergebnis(1000.0);
  ergebnis(1000.0);
  EXPECT_EQ(frage("STAT:OPER:COND?;:STAT:OPER?;:STAT:OPER?"), "0;48;0") << "both latched, cleared by reading";
  zeile("STAT:OPER:ENAB 32");
  zeile("INIT");
  EXPECT_EQ(frage("*STB?"), "128") << "OPERation summary";
  zeile("STAT:PRES");
  EXPECT_EQ(frage("STAT:OPER:ENAB?;*STB?"), "0;16") << "a reply of the line is open: MAV";
}

TEST_F(Status, FragwuerdigeErgebnisse) {
  EXPECT_EQ(frage("STAT:QUES:COND?"), "512") << "no signal";
  ergebnis(1000.0);
  EXPECT_EQ(frage("STAT:QUES:COND?"), "0");
  // Reading the event register drops the latched 512. Only the over-range bit 32 can then raise
  // the summary, and *STB? gives 8 + 16 = 24.
  zeile("STAT:QUES?;:STAT:QUES:ENAB 32");
  ergebnis(__builtin_inf());
  ergebnis(1000.0);
  EXPECT_EQ(frage("STAT:QUES:COND?;*STB?"), "0;24") << "the over-range gate latched (and MAV)";
  EXPECT_EQ(frage("STAT:QUES?;:STAT:QUES?"), "32;0");
  neustart();
  EXPECT_EQ(frage("STAT:QUES?"), "512");
}

// Refusals of the new commands: a standard error, nothing done, no reply.
struct Fall {
  const char *zeile;
  int fehler;
};
class NeueBefehleFehler : public BefehlLeitung, public ::testing::WithParamInterface<Fall> {};

TEST_P(NeueBefehleFehler, FehlerUndKeineAntwort) {
  const Fall f = GetParam();
  EXPECT_EQ(zeile(f.zeile), "") << f.zeile;
  // Comparing the whole list also catches a second error. In rows with several commands, the
  // leading ones must be accepted and only the last one refused.
  EXPECT_EQ(fehler(), std::vector<int>{f.fehler}) << f.zeile;
}

// The rows rely on the state after setup, where measuring is continuous: INIT is refused with -213
// for that reason. The -214 rows would wait for a bus trigger that could not arrive while the
// command itself is waiting.
INSTANTIATE_TEST_SUITE_P(
    Zeilen, NeueBefehleFehler,
    ::testing::Values(Fall{"*ESE 256", -222}, Fall{"*ESE -1", -222}, Fall{"*ESE x", -224}, Fall{"*ESE", -109},
                      Fall{"*SRE 1.5", -224}, Fall{"*ESR", -113}, Fall{"*STB? 1", -108}, Fall{"*TST", -113},
                      Fall{"*WAI?", -113}, Fall{"*TRG 1", -108}, Fall{"STAT:OPER:ENAB 32768", -222},
                      Fall{"STAT:QUES:ENAB ON", -224}, Fall{"STAT:QUES:COND", -113},
                      Fall{"SYST:ERR:ALL", -113}, Fall{"*TRG", -211}, Fall{"INIT", -213},
                      Fall{"INIT:CONT 2", -222}, Fall{"SAMP:COUN 0", -222}, Fall{"SAMP:COUN 1025", -222},
                      Fall{"SAMP:COUN 2.5", -224}, Fall{"SAMP:COUN", -109}, Fall{"TRIG:SOUR EXT", -224},
                      Fall{"DATA:REM? 0", -222}, Fall{"DATA:REM? 1", -222}, Fall{"DATA:REM?", -109},
                      Fall{"DATA:POIN? 1", -108}, Fall{"R? 0", -222}, Fall{"R? x", -224},
                      Fall{"CALC:AVER:COUN 1", -222}, Fall{"CALC:AVER:STAT MAYBE", -224},
                      Fall{"CALC:AVER:ALL? 1", -108}, Fall{"CALC:AVER:CLE 1", -108}, Fall{"ABOR 1", -108},
                      Fall{"TRIG:SOUR BUS;:READ?", -214},
                      Fall{"INIT:CONT OFF;:TRIG:SOUR BUS;:INIT;:FETC?", -214},
                      Fall{"INIT:CONT OFF;:TRIG:SOUR BUS;:INIT;*WAI", -214}));

}  // namespace
