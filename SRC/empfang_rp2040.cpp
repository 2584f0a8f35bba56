// Receive ring of a command port. The interrupt side keeps three places free
// for an overrun marker and its count, so that a loss can always be closed
// in order; it writes a marker's three bytes before it moves the head, so
// the main loop sees all of them or none. The helpers are always inlined: the
// interrupt side runs from RAM and adds no stack frames on top of whatever it
// interrupts.

#include "empfang.h"

#include "reg_zugriff.h"

namespace {

constexpr uint16_t MARKE_PLAETZE = 3;  // marker and two count bytes

[[gnu::always_inline]] inline uint16_t frei(const empfang_ring &r) {
  return static_cast<uint16_t>(EMPFANG_RING_GROESSE - static_cast<uint16_t>(r.kopf - r.ende));
}

[[gnu::always_inline]] inline void schreiben(empfang_ring &r, uint16_t &kopf, uint8_t c) {
  r.daten[kopf % EMPFANG_RING_GROESSE] = c;
  kopf++;
}

[[gnu::always_inline]] inline bool ist_zeilenende(uint8_t c) {
  return c == '\n' || c == '\r';
}

}  // namespace

IM_RAM uint16_t empfang_frei(const empfang_ring &r) {
  return frei(r);
}

IM_RAM void empfang_verlust(empfang_ring &r) {
  if (!r.verwerfen) {
    r.verwerfen = true;
    r.verloren = 0;
  }
  r.verlust_inhalt = true;  // whatever was lost belonged to a line
}

namespace {
// At a line boundary, with room for the marker: the loss is over.
[[gnu::always_inline]] inline void verlust_schliessen(empfang_ring &r) {
  r.verwerfen = false;
  r.zeile_inhalt = false;
  if (r.verloren == 0) {
    return;  // only line ends were dropped
  }
  uint16_t kopf = r.kopf;
  schreiben(r, kopf, empfang_marke::UEBERLAUF);
  schreiben(r, kopf, static_cast<uint8_t>(r.verloren & 0xFFu));
  schreiben(r, kopf, static_cast<uint8_t>(r.verloren >> 8));
  r.kopf = kopf;
}
}  // namespace

IM_RAM void empfang_ablegen(empfang_ring &r, uint8_t zeichen) {
  const bool ende = ist_zeilenende(zeichen);
  if (r.verwerfen && !r.verlust_inhalt && frei(r) >= MARKE_PLAETZE) {
    verlust_schliessen(r);  // a new line begins and there is room again
  }
  if (!r.verwerfen) {
    if (frei(r) > MARKE_PLAETZE) {
      uint16_t kopf = r.kopf;
      schreiben(r, kopf, zeichen);
      r.kopf = kopf;
      r.zeile_inhalt = !ende && zeichen != empfang_marke::BREAK;
      return;
    }
    r.verwerfen = true;
    r.verloren = 0;
    r.verlust_inhalt = r.zeile_inhalt;  // the line's head in the ring is lost with it
  }
  // dropped up to the next line end (a break included: the ring may hold the
  // line's head, which only the marker can cancel)
  if (!ende) {
    r.verlust_inhalt = true;
    return;
  }
  if (r.verlust_inhalt && r.verloren != 0xFFFFu) {
    r.verloren++;
  }
  r.verlust_inhalt = false;
  if (frei(r) >= MARKE_PLAETZE) {
    verlust_schliessen(r);
  }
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
