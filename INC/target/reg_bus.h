// Register bus of the chip itself: every access is one volatile load or store.
#pragma once

#include <cstdint>

inline uint32_t bus_lesen(uint32_t adresse) {
  return *reinterpret_cast<const volatile uint32_t *>(adresse);
}
inline void bus_schreiben(uint32_t adresse, uint32_t wert) {
  *reinterpret_cast<volatile uint32_t *>(adresse) = wert;
}
// Data synchronisation barrier: earlier writes have taken effect afterwards.
inline void dsb_barriere() {
  __asm volatile("dsb 0xF" ::: "memory");
}
