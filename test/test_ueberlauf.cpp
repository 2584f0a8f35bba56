// Over-range of a gate from the PIO flags and the edge density.
#include <gtest/gtest.h>

#include "rp2040.h"
#include "sim_bus.h"
#include "ueberlauf.h"

namespace {

struct Tor {
  uint32_t irq, fdebug;  // flags set before the gate is read
  uint32_t ereignisse, zeit;
  bool ueber;
};

// One sequence of gates, in order: the flags of a gate also mark the next.
TEST(Ueberlauf, FlagsDichteUndNachwirkung) {
  simbus::reset();
  const Tor tore[] = {
      {0, 0, 1000, 37500000, false},         // 1 kHz
      {0, 0, 1000000, 2000000, false},       // exactly two ticks per edge: the limit
      {0, 0, 1000000, 1999999, false},       // one tick of reading
      {0, 0, 1000000, 1999998, true},        // closer than two ticks
      {1, 0, 1000, 37500000, true},          // a short phase
      {0, 0, 1000, 37500000, true},          // ... marks the next gate too
      {0, 0, 1000, 37500000, false},         // and no further
      {0, 1, 1000, 37500000, true},          // state machine 0 stalled
      {0, 0, 1000, 37500000, true},          // the next one too
      {0, 0xF00, 1000, 37500000, false},     // other FDEBUG flags: no matter
      {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, true},  // no 32-bit overflow of 2 x edges
  };
  for (const Tor &t : tore) {
    simbus::reg(PIO0::IRQ) = t.irq;
    simbus::reg(PIO0::FDEBUG) = t.fdebug;
    simbus::clear_log();
    EXPECT_EQ(gate_ueberlauf(t.ereignisse, t.zeit), t.ueber) << t.ereignisse << " " << t.zeit;
    // each flag seen is cleared by writing its bit alone
    EXPECT_EQ(simbus::reg(PIO0::IRQ) & 1u, 0u);
    EXPECT_EQ(simbus::reg(PIO0::FDEBUG) & 1u, 0u);
    EXPECT_EQ(simbus::reg(PIO0::FDEBUG), t.fdebug & ~1u);
  }
}

TEST(Ueberlauf, PhasenwaechterStartetAufSeinemProgramm) {
  simbus::reset();
  init_phasenwaechter();
  EXPECT_EQ(simbus::reg(PIO0::instr_mem(6)), 0x00C6u);
  EXPECT_EQ(simbus::reg(PIO0::instr_mem(16)), 0xC000u);
  EXPECT_EQ(simbus::reg(PIO0::sm_execctrl(2)), 0x2010300u);
  EXPECT_EQ(simbus::writes_to(PIO0::sm_instr(2)), std::vector<uint32_t>{6u});  // jmp 6 while stopped
  EXPECT_EQ(simbus::reg(PIO0::CTRL), 0u);  // started by init_PIO0 with the others
}

}  // namespace
