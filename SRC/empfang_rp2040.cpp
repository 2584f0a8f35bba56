// Receive ring of a command port. The interrupt side keeps three places free
// for an overrun marker and its count, so that a loss can always be closed
// in order; it writes a marker's three bytes before it moves the head, so
// the main loop sees all of them or none. Its helper is always inlined: the
// interrupt side runs from RAM and adds no stack frames on top of whatever it
// interrupts.

#include "empfang.h"

#include "reg_zugriff.h"

namespace {

constexpr uint32_t MARKE_PLAETZE = 3;  // marker and two count bytes

[[gnu::always_inline]] inline void schreiben(empfang_ring &r, uint16_t &kopf, uint8_t c) {
  r.daten[kopf % EMPFANG_RING_GROESSE] = c;
  kopf++;
}

}  // namespace

void empfang_leeren(empfang_ring &r) {
  r.kopf = 0;
  r.ende = 0;
  r.verloren = 0;
  r.verwerfen = false;
  r.zeile_inhalt = false;
  r.verlust_inhalt = false;
}

uint16_t empfang_frei(const empfang_ring &r) {
  return static_cast<uint16_t>(EMPFANG_RING_GROESSE - static_cast<uint16_t>(r.kopf - r.ende));
}

IM_RAM void empfang_ablegen(empfang_ring &r, uint8_t zeichen, bool verlust_davor) {
  const bool ende = zeichen == '\n' || zeichen == '\r';
  uint16_t kopf = r.kopf;
  uint32_t frei = EMPFANG_RING_GROESSE - static_cast<uint16_t>(kopf - r.ende);
  if (verlust_davor) {
    if (!r.verwerfen) {
      r.verwerfen = true;
      r.verloren = 0;
    }
    r.verlust_inhalt = true;  // whatever was lost belonged to a line
  }
  if (r.verwerfen) {
    bool behalten = false;  // the character goes in behind the marker
    if (!r.verlust_inhalt && frei > 2 * MARKE_PLAETZE) {
      behalten = true;  // a new line begins, and there is room again
    } else if (!ende) {
      r.verlust_inhalt = true;  // dropped, a break too: only the marker cancels the line's head
      return;
    } else {
      if (r.verlust_inhalt && r.verloren != 0xFFFFu) {
        r.verloren++;
      }
      r.verlust_inhalt = false;
      if (frei < MARKE_PLAETZE) {
        return;
      }
    }
    r.verwerfen = false;
    r.zeile_inhalt = false;
    if (r.verloren != 0) {  // else only line ends were dropped
      schreiben(r, kopf, empfang_marke::UEBERLAUF);
      schreiben(r, kopf, static_cast<uint8_t>(r.verloren & 0xFFu));
      schreiben(r, kopf, static_cast<uint8_t>(r.verloren >> 8));
      frei -= MARKE_PLAETZE;
    }
    r.kopf = kopf;
    if (!behalten) {
      return;  // the marker stands for the line end
    }
  }
  if (frei > MARKE_PLAETZE) {
    schreiben(r, kopf, zeichen);
    r.kopf = kopf;
    r.zeile_inhalt = !ende && zeichen != empfang_marke::BREAK;
    return;
  }
  // full: the loss begins with this character
  r.verwerfen = true;
  r.verloren = ende && r.zeile_inhalt ? 1 : 0;
  r.verlust_inhalt = !ende;
}

int32_t empfang_holen(empfang_ring &r) {
  uint16_t ende = r.ende;
  if (ende == r.kopf) {
    return -1;
  }
  int32_t c = r.daten[ende % EMPFANG_RING_GROESSE];
  ende++;
  if (c == empfang_marke::UEBERLAUF) {
    const int32_t tief = r.daten[ende % EMPFANG_RING_GROESSE];
    const int32_t hoch = r.daten[static_cast<uint16_t>(ende + 1u) % EMPFANG_RING_GROESSE];
    ende = static_cast<uint16_t>(ende + 2u);
    c |= (tief | (hoch << 8)) << 8;
  }
  r.ende = ende;
  return c;
}
