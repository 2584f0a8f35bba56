// Display bus on the simulated register bus: follows E, RS and R/W on the SIO
// outputs, records every transfer and answers status reads from a script.
// It starts in 8-bit mode, where each strobe is one transfer, and pairs
// strobes from the first write of the nibble 0x2 on, as the controller does.
// Not modelled: DDRAM, execution times (see emu/lib/lcd.js for those).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace lcdfake {

struct Transfer {
  char art;  // 'n' single nibble (8-bit mode), 'c' command, 'd' data, 's' read with RS low, 'r' with RS high
  uint8_t wert;
};

// Installs the fake on the simulated bus (after simbus::reset()), in 8-bit
// mode as after power-on or already in 4-bit mode as after lcd_init. PWM INTR
// reads show every wrap flag set, so delay_us runs through.
void anschliessen(bool im_vier_bit_modus = false);

// Status bytes for the next reads, in order; once used up, reads return
// `danach` (0x00: no display fitted, the pull-downs).
void status_folge(std::deque<uint8_t> folge, uint8_t danach = 0x00);

const std::vector<Transfer> &transfers();
// The transfers as text, e.g. "n3 n3 s00 c28 d41".
std::string spur();
// Strobes on E so far; bus faults seen: a write strobe with a data line not
// driven, a read with a data line still driven or selected before they were
// released, RS changing between the two nibbles of a byte.
int strobes();
int fehler();

}  // namespace lcdfake
