// Register bus of the host build: every access goes to the simulated bus of
// test/fakes/sim_bus.cpp, where the tests attach their device models.
#pragma once

#include <cstdint>

uint32_t bus_lesen(uint32_t adresse);
void bus_schreiben(uint32_t adresse, uint32_t wert);
void dsb_barriere();
uint32_t irq_sperren();
void irq_wiederherstellen(uint32_t vorher);

// The host build has no separate RAM code.
#define IM_RAM __attribute__((noinline))
#define OHNE_ANFANGSWERT
