// Both edges of F1: the rising-edge stamps of state machine 3, the pairs of
// rise and fall the gate tick takes, and pulse width and duty cycle of a
// gate from them.

#include "pulsbreite.h"

#include <cmath>
#include <cstdint>

#include "f_zaehler.h"
#include "haupt.h"
#include "messfunktion.h"
#include "referenz.h"
#include "reg_zugriff.h"

volatile uint32_t F1_steigend_stempel = 0;
volatile uint32_t F1_steigend_nachladungen = 0;

namespace {

constexpr uint32_t SM = 3;
constexpr uint32_t F1_PIN = 2;
constexpr uint32_t ANFANG = 17;  // after the phase watch (6-16)

// Rising-edge program: the edge program with high and low exchanged. With
// the grid g of its count-downs in the low loop: a rise seen by the test at
// g + 3 is pushed at g + 4 with X as it is after g, as the edge program
// pushes a fall; the high loop counts down one cycle later, as the edge
// program's low loop. Each X-- jumps where it would fall through.
constexpr uint16_t STEIGEND_PROGRAMM[] = {
    0x4020,  // 17: in x, 32        autopush: the rising-edge stamp
    0x0053,  // 18: jmp x-- 19      high loop
    0x00D6,  // 19: jmp pin 22      low: on to 20
    0x00D1,  // 20: jmp pin 17      rising edge (wrap bottom)
    0x0254,  // 21: jmp x-- 20 [2]  low loop (wrap top)
    0x0112,  // 22: jmp 18 [1]
};
constexpr uint32_t TEST = ANFANG + 3;
constexpr uint16_t TEST_AN = STEIGEND_PROGRAMM[3];
constexpr uint16_t TEST_AUS = 0x0015;  // jmp 21: counts down on the same grid, tests nothing
constexpr uint32_t TIEF_SCHLEIFE = ANFANG + 4;
constexpr uint32_t JMP_START = TIEF_SCHLEIFE;  // jmp 21, executed while the machine is stopped
constexpr uint32_t EXECCTRL = (F1_PIN << PIO0::EXECCTRL_JMP_PIN_LSB) |
                              (TIEF_SCHLEIFE << PIO0::EXECCTRL_WRAP_TOP_LSB) |
                              (TEST << PIO0::EXECCTRL_WRAP_BOTTOM_LSB);
static_assert(EXECCTRL == 0x2015A00, "JMP_PIN 2, wrap 21 to 20");
static_assert(ANFANG + sizeof STEIGEND_PROGRAMM / sizeof STEIGEND_PROGRAMM[0] <= 32, "instruction memory");

constexpr uint32_t KANAL = 2;
constexpr uint32_t DMA_CTRL = DMA::CTRL_EN | DMA::CTRL_DATA_SIZE_WORD | (KANAL << DMA::CTRL_CHAIN_TO_LSB) |
                              (DMA::TREQ_PIO0_RX3 << DMA::CTRL_TREQ_SEL_LSB);
static_assert(DMA_CTRL == 0x39009, "channel 2 control: PIO0 RX3, no chaining");

// state of the gate tick's pairs
volatile bool an = false;
uint32_t alt_fall = 0;  // edge counts of the last pair taken
uint32_t alt_steig = 0;
uint32_t bezug = 0;  // count difference of consecutive edges (fall last)
uint32_t kandidat = 0;
bool bezug_gueltig = false;
breiten_tor offen{};  // the gate under way

// a * a of a 32-bit number in 64 bits from 16-bit halves: no library call
// from RAM
IM_RAM uint64_t quadrat(uint32_t a) {
  const uint32_t h = a >> 16;
  const uint32_t l = a & 0xFFFFu;
  return (static_cast<uint64_t>(h * h) << 32) + (static_cast<uint64_t>(h * l) << 17) +
         static_cast<uint64_t>(l * l);
}

void paare_leeren() {
  offen = {};
  bezug_gueltig = false;
  kandidat = 0xFFFFFFFFu;
}

}  // namespace

IM_RAM void breite_nehmen(breiten_summe &s, uint32_t breite) {
  if (s.n == 0) {
    s.erste = breite;
  }
  const auto d = static_cast<int32_t>(breite - s.erste);
  s.n++;
  s.summe += d;
  s.quadrat += quadrat(static_cast<uint32_t>(d < 0 ? -d : d));
}

void init_steigend() {
  for (uint32_t i = 0; i < sizeof STEIGEND_PROGRAMM / sizeof STEIGEND_PROGRAMM[0]; i++) {
    reg_schreiben(PIO0::instr_mem(ANFANG + i), i + ANFANG == TEST ? TEST_AUS : STEIGEND_PROGRAMM[i]);
  }
  reg_schreiben(PIO0::sm_execctrl(SM), EXECCTRL);
  reg_setzen(PIO0::sm_shiftctrl(SM), PIO0::SHIFTCTRL_FJOIN_RX | PIO0::SHIFTCTRL_AUTOPUSH);
  reg_schreiben(PIO0::sm_instr(SM), JMP_START);
  reg_schreiben(DMA::ch_read_addr(KANAL), PIO0::RXF3);
  reg_schreiben(DMA::ch_write_addr(KANAL), bus_adresse(&F1_steigend_stempel));
  reg_schreiben(DMA::ch_trans_count(KANAL), 0xFFFFFFFFu);
  reg_schreiben(DMA::ch_ctrl_trig(KANAL), DMA_CTRL);
  reg_schreiben(DMA::INTS0, DMA::CH2);
  reg_setzen(DMA::INTE0, DMA::CH2);
  an = false;
}

void steigend_schalten(bool ein) {
  const uint32_t maske = irq_sperren();
  reg_schreiben(PIO0::instr_mem(TEST), ein ? TEST_AN : TEST_AUS);
  an = ein;
  alt_fall = 0;
  alt_steig = 0;
  paare_leeren();
  irq_wiederherstellen(maske);
}

IM_RAM void steigend_nachladen() {
  reg_schreiben(DMA::INTS0, DMA::CH2);
  reg_setzen(DMA::ch_ctrl_trig(KANAL), DMA::CTRL_EN);
  F1_steigend_nachladungen = F1_steigend_nachladungen + 1;
}

// Both channels held while the counts and stamps are read (about 20
// cycles; the FIFOs hold 8 stamps each, 64 cycles at the input limit), as
// get_time_count holds channel 0.
IM_RAM void pulsbreite_torimpuls() {
  if (!an) {
    return;
  }
  const uint32_t maske = irq_sperren();
  reg_loeschen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);
  reg_loeschen(DMA::ch_ctrl_trig(KANAL), DMA::CTRL_EN);
  const uint32_t rest_fall = reg_lesen(DMA::CH0_AL1_TRANS_COUNT_TRIG);
  const uint32_t rest_steig = reg_lesen(DMA::ch_al1_trans_count_trig(KANAL));
  const uint32_t fall = F1_time_stamp;
  const uint32_t steig = F1_steigend_stempel;
  const uint32_t zahl_fall = rest_fall + F1_nachladungen;
  const uint32_t zahl_steig = rest_steig + F1_steigend_nachladungen;
  reg_setzen(DMA::CH0_CTRL_TRIG, DMA::CTRL_EN);
  reg_setzen(DMA::ch_ctrl_trig(KANAL), DMA::CTRL_EN);
  irq_wiederherstellen(maske);
  if (zahl_fall == alt_fall && zahl_steig == alt_steig) {
    return;  // no edge since the last pair
  }
  alt_fall = zahl_fall;
  alt_steig = zahl_steig;
  // the stamps count down: the later edge has the smaller one
  const uint32_t fall_zuerst = fall - steig;  // ticks from the fall to the rise if the rise is later
  const bool steigend_zuletzt = fall_zuerst != 0 && fall_zuerst < 0x80000000u;
  const uint32_t breite = steigend_zuletzt ? fall_zuerst : steig - fall;
  if (breite == 0 || breite >= 0x80000000u) {
    return;
  }
  // rises landed minus falls landed (the counts count down): one more after
  // a rise than after a fall for consecutive edges
  const uint32_t d = zahl_fall - zahl_steig - (steigend_zuletzt ? 1u : 0u);
  if (!bezug_gueltig || d != bezug) {
    // a new difference counts once it is seen twice in a row: the first pair
    // after a start, or after edges lost
    if (d != kandidat) {
      kandidat = d;
      return;
    }
    bezug = d;
    bezug_gueltig = true;
  }
  breite_nehmen(steigend_zuletzt ? offen.tief : offen.hoch, breite);
}

namespace {
struct kennwerte {
  double mittel;
  double varianz;  // of one width, its quantisation (a sixth of a tick squared) included
};
kennwerte kennwerte_von(const breiten_summe &s) {
  const double n = s.n;
  const double m = static_cast<double>(s.summe) / n;
  double v = 0.0;
  if (s.n >= 2) {
    v = (static_cast<double>(s.quadrat) - static_cast<double>(s.summe) * m) / (n - 1.0);
    v = v > 0.0 ? v : 0.0;
  }
  return {static_cast<double>(s.erste) + m, v + 1.0 / 6.0};
}
}  // namespace

bool breiten_auswerten(const breiten_tor &t, uint8_t funktion, double periode, double k, breiten_wert *w) {
  const uint32_t n = t.hoch.n + t.tief.n;
  if (n == 0 || !(periode > 0.0)) {
    return false;
  }
  // the duty cycle from every pair: a high phase h gives h / T, a low one 1 - l / T
  double summe = 0.0;
  double varianz = 0.0;
  kennwerte h{};
  kennwerte l{};
  if (t.hoch.n > 0) {
    h = kennwerte_von(t.hoch);
    summe += t.hoch.n * (h.mittel / periode);
    varianz += t.hoch.n * h.varianz;
  }
  if (t.tief.n > 0) {
    l = kennwerte_von(t.tief);
    summe += t.tief.n * (1.0 - l.mittel / periode);
    varianz += t.tief.n * l.varianz;
  }
  const double tastgrad = summe / n;
  const double u_tastgrad = std::sqrt(varianz) / n / periode;
  switch (static_cast<mess_funktion_nr>(funktion)) {
    case MF_PULSBREITE:
      // its own phases where the gate has some; else the period less the low ones
      if (t.hoch.n > 0) {
        *w = {h.mittel / k, std::sqrt(h.varianz / t.hoch.n) / k};
      } else {
        *w = {(periode - l.mittel) / k, std::sqrt(l.varianz / t.tief.n) / k};
      }
      return true;
    case MF_PAUSENBREITE:
      if (t.tief.n > 0) {
        *w = {l.mittel / k, std::sqrt(l.varianz / t.tief.n) / k};
      } else {
        *w = {(periode - h.mittel) / k, std::sqrt(h.varianz / t.hoch.n) / k};
      }
      return true;
    case MF_TASTGRAD:
      *w = {tastgrad, u_tastgrad};
      return true;
    default:
      return false;
  }
}

bool pulsbreite_auswerten(messergebnis &e, double periode) {
  const uint32_t maske = irq_sperren();
  const breiten_tor t = offen;
  offen = {};
  irq_wiederherstellen(maske);
  const bool stall = (reg_lesen(PIO0::FDEBUG) & PIO0::FDEBUG_RXSTALL_SM3) != 0;
  if (stall) {
    reg_schreiben(PIO0::FDEBUG, PIO0::FDEBUG_RXSTALL_SM3);
  }
  if (e.ueberlauf || stall) {
    e.ueberlauf = true;
    e.wert = __builtin_inf();
    e.relativ = 0.0;
    return true;
  }
  // capture ticks per second with the trim's and the time base's correction
  const double k =
      (f_ref_korrektur + static_cast<double>(SystemCoreClock)) * 0.25 / (1.0 + ref_korrektur_ppb * 1e-9);
  breiten_wert w{};
  if (!breiten_auswerten(t, e.funktion, periode, k, &w)) {
    return false;
  }
  e.wert = w.wert;
  e.relativ = w.wert > 0.0 ? w.unsicherheit / w.wert : 0.0;
  e.methode = mess_methode::ZWEI_STEMPEL;
  return true;
}
