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

// PRIMASK: masks every interrupt; returns whether they were masked already.
// Always inlined: code that runs from RAM uses them too.
__attribute__((always_inline)) inline uint32_t irq_sperren() {
  uint32_t vorher = 0;
  __asm volatile("mrs %0, primask\n cpsid i" : "=r"(vorher)::"memory");
  return vorher;
}
__attribute__((always_inline)) inline void irq_wiederherstellen(uint32_t vorher) {
  if ((vorher & 1u) == 0) {
    __asm volatile("cpsie i" ::: "memory");
  }
}

// Code run from RAM, copied there with the initial values of the variables:
// it keeps running while the flash cannot be read. The compiler must not
// turn its loops into library calls, which live in flash.
#define IM_RAM __attribute__((section(".ram_code"), noinline, optimize("no-tree-loop-distribute-patterns")))

// Buffers written before they are read (their indices are ordinary
// variables): left out of the start-up's zeroing, which runs on the ring
// oscillator and would take 3 ms for 2 KB.
#define OHNE_ANFANGSWERT __attribute__((section(".ohne_anfangswert")))
