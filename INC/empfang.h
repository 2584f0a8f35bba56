// Receive ring of a command port (module empfang_rp2040): the port's
// interrupt side puts characters in, the main loop takes them out.
//
// Sized for the longest stretch the main loop cannot run, a settings save
// with a sector erase (46 ms): 2048 characters hold 178 ms of UART0 at
// 115200 baud. Should it fill all the same, the interrupt side drops
// characters up to the next line end and puts an overrun marker carrying the
// number of lines lost in place of that line end: the damaged line never
// runs into the next one, and the host learns how many lines got no answer.
// A port that can hold its sender off never gets there: USB arms its OUT
// endpoint for a packet of n bytes only while empfang_frei() > n + 3 (three
// places stay kept for a marker) and NAKs otherwise. The main loop's side
// (line buffer, befehle_ausfuehren) serves UART0's ring; a second port
// needs a line buffer of its own.
#pragma once

#include <cstdint>

// Character codes in the ring besides printable ASCII, TAB, CR and LF:
// control characters that a command never contains.
namespace empfang_marke {
constexpr uint8_t RAHMEN = 0x01;     // framing or parity error
constexpr uint8_t UEBERLAUF = 0x02;  // lines lost; ends the damaged line (two count bytes follow in the ring)
constexpr uint8_t BREAK = 0x03;      // break: the line so far is discarded
constexpr uint8_t UNGUELTIG = 0x04;  // a byte that is no printable ASCII
}  // namespace empfang_marke

constexpr uint16_t EMPFANG_RING_GROESSE = 2048;  // divides 65536: the indices run freely
static_assert((65536u % EMPFANG_RING_GROESSE) == 0, "ring indices wrap with uint16_t");
static_assert(EMPFANG_RING_GROESSE >= 2 * 530, "twice what 46 ms bring at 115200 baud");

// Placed OHNE_ANFANGSWERT: empfang_leeren() before the port's interrupt is
// enabled. The indices come first: small offsets, short code in RAM.
struct empfang_ring {
  volatile uint16_t kopf;  // written by the interrupt side only
  volatile uint16_t ende;  // written by the main loop only
  // interrupt side only
  uint16_t verloren;    // lines lost in the loss under way
  bool verwerfen;       // a loss is under way: characters dropped up to a line end
  bool zeile_inhalt;    // the line being put in has a character besides line ends
  bool verlust_inhalt;  // the dropped line under way has one
  volatile uint8_t daten[EMPFANG_RING_GROESSE];
};

void empfang_leeren(empfang_ring &r);

// Interrupt side (run from RAM: also while the flash is written). One
// received character, already classified (printable, TAB, CR, LF or one of
// the markers but UEBERLAUF); verlust_davor: characters were lost before it
// (the UART's own overrun).
void empfang_ablegen(empfang_ring &r, uint8_t zeichen, bool verlust_davor);
// Places free, for a port that can make its sender wait.
uint16_t empfang_frei(const empfang_ring &r);

// Main loop: the next character (bits 0-7), -1 when the ring is empty. For
// empfang_marke::UEBERLAUF bits 8-23 are the number of lines lost (up to 65535).
int32_t empfang_holen(empfang_ring &r);
