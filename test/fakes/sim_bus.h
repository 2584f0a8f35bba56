// Simulated register bus for the host tests. Every register is a word in a
// map; the chip's set/clear/xor aliases and the SIO set/clear registers act on
// it as on the chip. Tests attach device models as read and write handlers
// and can inspect the log of accesses.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace simbus {

struct Access {
  bool write;
  uint32_t address;  // as accessed, alias included
  uint32_t value;
  bool gesperrt = false;  // interrupts masked (irq_sperren) at this access
};

using ReadHandler = std::function<uint32_t(uint32_t address)>;
using WriteHandler = std::function<void(uint32_t address, uint32_t value)>;

// Back to power-on: all registers at their reset values used by the
// firmware, no handlers, empty log.
void reset();

// The stored value of a register (base address, no alias).
uint32_t &reg(uint32_t address);

// A read handler replaces the stored value for reads of `address`.
void on_read(uint32_t address, ReadHandler handler);
// A write handler sees every write to `address` (alias addresses are mapped
// to the base register; `value` is the register's new value) after it is
// stored.
void on_write(uint32_t address, WriteHandler handler);

const std::vector<Access> &log();
void clear_log();
// Writes to one address (alias included) in the order they happened.
std::vector<uint32_t> writes_to(uint32_t address);
int barriers();
// Interrupts masked by irq_sperren; a handler given here runs once when they
// are unmasked again (an interrupt that became pending meanwhile).
bool gesperrt();
void bei_freigabe(std::function<void()> handler);

}  // namespace simbus
