// Over-range of the edge capture. The edge program samples F1 once every
// four cycles: a shorter phase may be missed, and the value then reads low
// (20 MHz at 150 MHz reads 17.5 MHz) without anything in the capture to show
// it. A second state machine watches every phase at the full clock with
// WAIT and flags the short ones; the stall flag of the edge state machine
// shows edges lost on a full FIFO.

#include "ueberlauf.h"

#include "reg_zugriff.h"

namespace {

constexpr uint32_t SM = 2;
constexpr uint32_t ANFANG = 6;  // after the edge program (0-5)
constexpr uint32_t F1_PIN = 2;
constexpr uint32_t KURZ_FLAG = 1u << 0;  // PIO IRQ flag 0

// Phase watch. A low phase is sampled every cycle by JMP PIN from its first
// low sample c: it must still be low at c+1, c+2 and c+3. A high phase, from
// the cycle r its WAIT completes, must still be high at r+1, r+2 and r+3.
// A phase that fails sets IRQ flag 0. Phases of four cycles or more pass.
constexpr uint16_t PHASEN_PROGRAMM[] = {
    0x00C6,  //  6: jmp pin 6       high: sample again
    0x00D0,  //  7: jmp pin 16      first low sample was the cycle before
    0x00D0,  //  8: jmp pin 16
    0x00D0,  //  9: jmp pin 16      low for 4 cycles
    0x2082,  // 10: wait 1 gpio 2   rising edge
    0x00CD,  // 11: jmp pin 13
    0x0010,  // 12: jmp 16
    0x00CF,  // 13: jmp pin 15
    0x0010,  // 14: jmp 16
    0x00C6,  // 15: jmp pin 6       high for 4 cycles
    0xC000,  // 16: irq nowait 0    short phase; wraps to 6
};
constexpr uint32_t ENDE = ANFANG + sizeof PHASEN_PROGRAMM / sizeof PHASEN_PROGRAMM[0] - 1;
constexpr uint32_t EXECCTRL = (F1_PIN << PIO0::EXECCTRL_JMP_PIN_LSB) | (ENDE << PIO0::EXECCTRL_WRAP_TOP_LSB) |
                              (ANFANG << PIO0::EXECCTRL_WRAP_BOTTOM_LSB);
static_assert(ENDE == 16 && EXECCTRL == 0x2010300, "JMP_PIN 2, wrap 16 to 6");
constexpr uint32_t JMP_ANFANG = ANFANG;  // jmp 6, executed while the machine is stopped

}  // namespace

void init_phasenwaechter() {
  for (uint32_t i = 0; i < sizeof PHASEN_PROGRAMM / sizeof PHASEN_PROGRAMM[0]; i++) {
    reg_schreiben(PIO0::instr_mem(ANFANG + i), PHASEN_PROGRAMM[i]);
  }
  reg_schreiben(PIO0::sm_execctrl(SM), EXECCTRL);
  reg_schreiben(PIO0::sm_instr(SM), JMP_ANFANG);
  reg_schreiben(PIO0::IRQ, KURZ_FLAG);
}

// Over-range: a phase too short for the capture, edges lost to a stall, or
// edges closer than two capture ticks whatever the capture read (one tick
// of reading allowed). A flag seen at the end of a gate also marks the next
// one: what it cost may fall after the count was read.
namespace {
bool davor = false;  // a flag was seen at the end of the gate before
}  // namespace

void ueberlauf_neue_basis() {
  reg_schreiben(PIO0::IRQ, KURZ_FLAG);
  reg_schreiben(PIO0::FDEBUG, PIO0::FDEBUG_RXSTALL_SM0);
  davor = false;
}

IM_RAM bool ueberlauf_kurz_gesehen() {
  return (reg_lesen(PIO0::IRQ) & KURZ_FLAG) != 0;
}

IM_RAM bool ueberlauf_verlust_nehmen() {
  const bool kurz = (reg_lesen(PIO0::IRQ) & KURZ_FLAG) != 0;
  const bool stall = (reg_lesen(PIO0::FDEBUG) & PIO0::FDEBUG_RXSTALL_SM0) != 0;
  if (kurz) {
    reg_schreiben(PIO0::IRQ, KURZ_FLAG);
  }
  if (stall) {
    reg_schreiben(PIO0::FDEBUG, PIO0::FDEBUG_RXSTALL_SM0);
  }
  return kurz || stall;
}

bool gate_ueberlauf(uint32_t ereignisse, uint64_t zeit) {
  const bool jetzt = ueberlauf_verlust_nehmen();
  const bool zu_dicht = 2 * static_cast<uint64_t>(ereignisse) > zeit + 1;
  const bool ueber = jetzt || davor || zu_dicht;
  davor = jetzt;
  return ueber;
}
