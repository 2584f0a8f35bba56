#include "sim_bus.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "reg_bus.h"
#include "rp2040.h"

namespace simbus {
namespace {

std::map<uint32_t, uint32_t> registers;
std::map<uint32_t, ReadHandler> read_handlers;
std::map<uint32_t, WriteHandler> write_handlers;
std::vector<Access> access_log;
std::map<uint32_t, bool> w1c_registers;  // written 1s clear their bits
int barrier_count = 0;
bool irq_gesperrt = false;
constexpr int PLL_SPERRE_LESUNGEN = 3;  // CS reads without LOCK after a change
int pll_sperre_weg = 0;
std::function<void()> freigabe_handler;

// A firmware wait that never comes true shows up as an ever-growing log;
// stop the test with the address it polls instead of eating all memory.
constexpr size_t LOG_LIMIT = 20'000'000;
void record(const Access &a) {
  if (access_log.size() >= LOG_LIMIT) {
    std::fprintf(stderr, "simbus: more than %zu accesses, last at 0x%08X: endless wait?\n", LOG_LIMIT,
                 a.address);
    std::abort();
  }
  access_log.push_back(a);
}

bool has_aliases(uint32_t address) {
  return (address >= 0x40000000 && address < 0x40070000) || (address >= 0x50000000 && address < 0x50300000);
}

void store(uint32_t address, uint32_t value) {
  registers[address] = value;
  if (auto h = write_handlers.find(address); h != write_handlers.end()) {
    h->second(address, value);
  }
}

}  // namespace

void reset() {
  registers.clear();
  w1c_registers.clear();
  // PIO flag registers: a 1 written clears that flag
  w1c_registers[PIO0::IRQ] = true;
  w1c_registers[PIO0::FDEBUG] = true;
  read_handlers.clear();
  write_handlers.clear();
  access_log.clear();
  barrier_count = 0;
  irq_gesperrt = false;
  freigabe_handler = nullptr;
  registers[RESETS::RESET] = 0x01FFFFFF;
  registers[XOSC::STATUS] = XOSC::STATUS_STABLE;
  registers[PLL_SYS::CS] = 1;
  // the oscillator is ready at once; the PLL loses its lock for a few reads
  // after every change of its feedback divider or power
  pll_sperre_weg = 0;
  on_read(PLL_SYS::CS, [](uint32_t) {
    if (pll_sperre_weg > 0) {
      --pll_sperre_weg;
      return registers[PLL_SYS::CS] & ~PLL_SYS::CS_LOCK;
    }
    return registers[PLL_SYS::CS] | PLL_SYS::CS_LOCK;
  });
  on_write(PLL_SYS::FBDIV_INT, [](uint32_t, uint32_t) { pll_sperre_weg = PLL_SPERRE_LESUNGEN; });
  on_write(PLL_SYS::PWR, [](uint32_t, uint32_t) { pll_sperre_weg = PLL_SPERRE_LESUNGEN; });
  registers[PLL_SYS::PWR] = 0x2D;
  registers[UART0::UARTCR] = 0x300;
  registers[UART0::UARTFR] = 0x90;
  // reset done follows the reset register
  on_read(RESETS::RESET_DONE, [](uint32_t) { return ~registers[RESETS::RESET] & 0x01FFFFFF; });
  // PIO1's FIFOs are empty (FSTAT's reset value: every RXEMPTY and TXEMPTY);
  // a DMA abort is done at once (no transfer is ever in flight here)
  registers[PIO1::FSTAT] = 0x0F000F00;
  w1c_registers[PIO1::IRQ] = true;
  w1c_registers[PIO1::FDEBUG] = true;
  on_read(DMA::CHAN_ABORT, [](uint32_t) { return 0u; });
  // user pads come out of reset with input enable, pull-down and Schmitt trigger
  for (uint32_t pin = 0; pin < 30; ++pin) {
    registers[PADS_BANK0::gpio(pin)] = 0x56;
  }
}

uint32_t &reg(uint32_t address) {
  return registers[address];
}
void on_read(uint32_t address, ReadHandler handler) {
  read_handlers[address] = std::move(handler);
}
void on_write(uint32_t address, WriteHandler handler) {
  write_handlers[address] = std::move(handler);
}
const std::vector<Access> &log() {
  return access_log;
}
void clear_log() {
  access_log.clear();
}
int barriers() {
  return barrier_count;
}
bool gesperrt() {
  return irq_gesperrt;
}
void bei_freigabe(std::function<void()> handler) {
  freigabe_handler = std::move(handler);
}

std::vector<uint32_t> writes_to(uint32_t address) {
  std::vector<uint32_t> values;
  for (const Access &a : access_log) {
    if (a.write && a.address == address) {
      values.push_back(a.value);
    }
  }
  return values;
}

}  // namespace simbus

uint32_t bus_lesen(uint32_t adresse) {
  using namespace simbus;
  auto h = read_handlers.find(adresse);
  const uint32_t value = h != read_handlers.end() ? h->second(adresse) : registers[adresse];
  record({false, adresse, value, irq_gesperrt});
  return value;
}

void bus_schreiben(uint32_t adresse, uint32_t wert) {
  using namespace simbus;
  record({true, adresse, wert, irq_gesperrt});
  if (w1c_registers.count(adresse) != 0) {
    store(adresse, registers[adresse] & ~wert);
    return;
  }
  if (has_aliases(adresse)) {
    const uint32_t base = adresse & ~0x3000u;
    switch (adresse & 0x3000u) {
      case 0x1000:
        store(base, registers[base] ^ wert);
        return;
      case ALIAS_SET:
        store(base, registers[base] | wert);
        return;
      case ALIAS_CLR:
        store(base, registers[base] & ~wert);
        return;
      default:
        break;
    }
  }
  switch (adresse) {
    case SIO::GPIO_OUT_SET:
      store(SIO::GPIO_OUT, registers[SIO::GPIO_OUT] | wert);
      return;
    case SIO::GPIO_OUT_CLR:
      store(SIO::GPIO_OUT, registers[SIO::GPIO_OUT] & ~wert);
      return;
    case SIO::GPIO_OE_SET:
      store(SIO::GPIO_OE, registers[SIO::GPIO_OE] | wert);
      return;
    case SIO::GPIO_OE_CLR:
      store(SIO::GPIO_OE, registers[SIO::GPIO_OE] & ~wert);
      return;
    default:
      store(adresse, wert);
      return;
  }
}

void dsb_barriere() {
  ++simbus::barrier_count;
}

uint32_t irq_sperren() {
  const uint32_t vorher = simbus::irq_gesperrt ? 1 : 0;
  simbus::irq_gesperrt = true;
  return vorher;
}

// An interrupt made pending while they were masked runs as they are unmasked.
void irq_wiederherstellen(uint32_t vorher) {
  simbus::irq_gesperrt = (vorher & 1u) != 0;
  if (!simbus::irq_gesperrt && simbus::freigabe_handler) {
    auto h = std::move(simbus::freigabe_handler);
    simbus::freigabe_handler = nullptr;
    h();
  }
}
