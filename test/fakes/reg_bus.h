// Register bus of the host build: every access goes to the simulated bus of
// test/fakes/sim_bus.cpp, where the tests attach their device models.
#pragma once

#include <cstdint>

uint32_t bus_lesen(uint32_t adresse);
void bus_schreiben(uint32_t adresse, uint32_t wert);
void dsb_barriere();
