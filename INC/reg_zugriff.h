// Register access for all firmware modules. reg_bus.h comes from the build's
// include path: on the chip it is plain volatile loads and stores
// (INC/target/reg_bus.h), in the host tests a simulated bus
// (test/fakes/reg_bus.h). Module code is the same in both builds.
#pragma once

#include <cstdint>

#include "reg_bus.h"
#include "rp2040.h"

inline uint32_t reg_lesen(uint32_t adresse) {
  return bus_lesen(adresse);
}
inline void reg_schreiben(uint32_t adresse, uint32_t wert) {
  bus_schreiben(adresse, wert);
}

// A word of the boot ROM. The compiler takes a constant address this low for
// a null pointer and refuses the read; the empty asm hides the constant.
inline uint32_t rom_lesen(uint32_t adresse) {
  __asm volatile("" : "+r"(adresse));
  return bus_lesen(adresse);
}

// Atomic bit changes on a live register, through the chip's set and clear
// aliases: no read-modify-write. Not for SIO or the NVIC/SCB, which have none.
inline void reg_setzen(uint32_t adresse, uint32_t maske) {
  bus_schreiben(adresse + ALIAS_SET, maske);
}
inline void reg_loeschen(uint32_t adresse, uint32_t maske) {
  bus_schreiben(adresse + ALIAS_CLR, maske);
}

// Releases the blocks in `maske` from reset and waits until all of them are
// usable. Releasing a block that already runs changes nothing.
inline void reset_freigeben(uint32_t maske) {
  reg_loeschen(RESETS::RESET, maske);
  while ((reg_lesen(RESETS::RESET_DONE) & maske) != maske) {
  }
}

// Enables interrupt `irq` in the NVIC at `prioritaet` (0x00, 0x40, 0x80 or
// 0xC0). The NVIC takes word accesses only, so the priority byte is changed
// by a 32-bit read, mask and write.
inline void nvic_freigeben(uint32_t irq, uint8_t prioritaet) {
  const uint32_t schiebung = 8 * (irq % 4);
  uint32_t ipr = reg_lesen(NVIC::ipr(irq));
  ipr = (ipr & ~(0xFFu << schiebung)) | (static_cast<uint32_t>(prioritaet) << schiebung);
  reg_schreiben(NVIC::ipr(irq), ipr);
  reg_schreiben(NVIC::ISER, 1u << irq);
}

// 32-bit bus address of a RAM object, for DMA address registers.
inline uint32_t bus_adresse(const volatile void *objekt) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(objekt));
}
