// Settings store in the last two flash sectors, and the flash chip's unique
// ID. The layout of a record and the way other modules add a setting are
// described in INC/speicher.h.
//
// Erasing and programming need the flash interface in serial command mode,
// so execute-in-place is off meanwhile and nothing may be fetched from
// flash: the boot ROM's own flash functions do the work, called from RAM
// (IM_RAM), and the image's boot block, run from a copy in RAM, sets
// execute-in-place up again as at power-on. Interrupts whose handler also
// lives in RAM (the gate tick, the count reload, the millisecond tick) are
// served meanwhile, so no gate tick is lost and the capture (PIO and DMA,
// which never touch the flash) runs on untouched; the others wait.

#include "speicher.h"

#include <cstdint>

#include "einstellungen.h"
#include "haupt.h"
#include "reg_zugriff.h"

uint8_t flash_kennung[8] = {};

// The vector table while the flash is written, in a RAM block of its own
// (ld/image.ld): VTOR needs a table aligned to 256 bytes.
__attribute__((section(".ram_vektoren"))) uint32_t ram_vektoren[16 + 26];

namespace {

static_assert(SATZ_GROESSE % 4 == 0 && 256 % SATZ_GROESSE == 0, "a record never spans two flash pages");
static_assert(FLASH_SEKTOR % SATZ_GROESSE == 0, "whole records per sector");

constexpr uint32_t PLAETZE = FLASH_SEKTOR / SATZ_GROESSE;
constexpr uint32_t CRC_STELLE = SATZ_GROESSE - 4;

// ---- record contents ----------------------------------------------------------

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, start 0xFFFFFFFF, not reflected, no
// final XOR), four bits per step.
constexpr uint32_t crc_halbbyte(uint32_t n) {
  uint32_t r = n << 28;
  for (int i = 0; i < 4; i++) {
    r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
  }
  return r;
}
constexpr uint32_t CRC_TABELLE[16] = {crc_halbbyte(0),  crc_halbbyte(1),  crc_halbbyte(2),  crc_halbbyte(3),
                                      crc_halbbyte(4),  crc_halbbyte(5),  crc_halbbyte(6),  crc_halbbyte(7),
                                      crc_halbbyte(8),  crc_halbbyte(9),  crc_halbbyte(10), crc_halbbyte(11),
                                      crc_halbbyte(12), crc_halbbyte(13), crc_halbbyte(14), crc_halbbyte(15)};

uint32_t crc32(const uint8_t *daten, uint32_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < n; i++) {
    crc = (crc << 4) ^ CRC_TABELLE[(crc >> 28) ^ (daten[i] >> 4)];
    crc = (crc << 4) ^ CRC_TABELLE[(crc >> 28) ^ (daten[i] & 0xFu)];
  }
  return crc;
}

uint32_t wort(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void wort_ablegen(uint8_t *p, uint32_t w) {
  for (int i = 0; i < 4; i++) {
    p[i] = static_cast<uint8_t>(w >> (8 * i));
  }
}

// ---- the two sectors, read past the XIP cache ---------------------------------

uint32_t platz_offset(uint32_t sektor, uint32_t platz) {
  return EINSTELLUNGEN_OFFSET + sektor * FLASH_SEKTOR + platz * SATZ_GROESSE;
}

uint32_t flash_wort(uint32_t offset) {
  return reg_lesen(XIP_NOCACHE_NOALLOC_BASE + offset);
}

void platz_lesen(uint32_t sektor, uint32_t platz, uint8_t *satz) {
  const uint32_t offset = platz_offset(sektor, platz);
  for (uint32_t i = 0; i < SATZ_GROESSE; i += 4) {
    wort_ablegen(satz + i, flash_wort(offset + i));
  }
}

bool platz_leer(uint32_t sektor, uint32_t platz) {
  const uint32_t offset = platz_offset(sektor, platz);
  for (uint32_t i = 0; i < SATZ_GROESSE; i += 4) {
    if (flash_wort(offset + i) != 0xFFFFFFFFu) {
      return false;
    }
  }
  return true;
}

bool satz_gueltig(const uint8_t *satz) {
  const uint32_t laenge = wort(satz + 8) & 0xFFFFu;
  const uint32_t gegen = wort(satz + 8) >> 16;
  return wort(satz) == SATZ_MAGIE && (laenge ^ gegen) == 0xFFFFu && laenge <= SATZ_DATEN &&
         crc32(satz, CRC_STELLE) == wort(satz + CRC_STELLE);
}

struct fundstelle {
  bool gefunden;
  uint32_t sektor;
  uint32_t platz;
  uint32_t folge;
};

// The valid record with the highest sequence number. Candidates are taken
// from their headers in falling order, so normally one CRC is computed.
fundstelle neuester_satz(uint8_t *satz) {
  uint32_t grenze = 0xFFFFFFFFu;  // never a sequence number: erased flash
  for (;;) {
    fundstelle f = {false, 0, 0, 0};
    for (uint32_t s = 0; s < EINSTELLUNGEN_SEKTOREN; s++) {
      for (uint32_t p = 0; p < PLAETZE; p++) {
        const uint32_t offset = platz_offset(s, p);
        if (flash_wort(offset) != SATZ_MAGIE) {
          continue;
        }
        const uint32_t folge = flash_wort(offset + 4);
        if (folge < grenze && (!f.gefunden || folge > f.folge)) {
          f = {true, s, p, folge};
        }
      }
    }
    if (!f.gefunden) {
      return f;
    }
    platz_lesen(f.sektor, f.platz, satz);
    if (satz_gueltig(satz)) {
      return f;
    }
    grenze = f.folge;
  }
}

// ---- the boot ROM's flash functions, called from RAM ---------------------------

// The ROM's functions are found through its lookup table as on every RP2040:
// the halfword at 0x14 points at the table of functions, the one at 0x18 at
// the ROM's lookup function, which takes the table and a two-letter code.
constexpr uint32_t ROM_FUNKTIONEN = 0x14;
constexpr uint32_t ROM_SUCHE = 0x18;
constexpr uint32_t rom_code(char a, char b) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8);
}

using rom_ohne_argument = void (*)();
using rom_loeschen = void (*)(uint32_t offset, uint32_t anzahl, uint32_t block, uint8_t block_befehl);
using rom_programmieren = void (*)(uint32_t offset, const uint8_t *daten, uint32_t anzahl);
using rom_suche = uintptr_t (*)(uintptr_t tabelle, uint32_t code);

struct rom_flash {
  rom_ohne_argument verbinden;      // connect_internal_flash: QSPI pins to the SSI
  rom_ohne_argument xip_verlassen;  // flash_exit_xip: chip out of continuous read, SSI in serial mode
  rom_loeschen loeschen;            // flash_range_erase
  rom_programmieren programmieren;  // flash_range_program
  rom_ohne_argument cache_leeren;   // flash_flush_cache: XIP cache flushed, chip select back to the SSI
};

// Functions come from integers here: the ROM's table holds their addresses.
// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
uintptr_t rom_funktion(uint32_t code) {
  const auto suche = reinterpret_cast<rom_suche>(static_cast<uintptr_t>(rom_lesen(ROM_SUCHE) & 0xFFFFu));
  return suche(static_cast<uintptr_t>(rom_lesen(ROM_FUNKTIONEN) & 0xFFFFu), code);
}

rom_flash rom_flash_suchen() {
  return {reinterpret_cast<rom_ohne_argument>(rom_funktion(rom_code('I', 'F'))),
          reinterpret_cast<rom_ohne_argument>(rom_funktion(rom_code('E', 'X'))),
          reinterpret_cast<rom_loeschen>(rom_funktion(rom_code('R', 'E'))),
          reinterpret_cast<rom_programmieren>(rom_funktion(rom_code('R', 'P'))),
          reinterpret_cast<rom_ohne_argument>(rom_funktion(rom_code('F', 'C')))};
}
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)

constexpr uint32_t BLOCK_64K = 1u << 16;
constexpr uint8_t CMD_BLOCK_ERASE = 0xD8;  // never used for one sector, but the ROM asks for it
constexpr uint8_t CMD_UNIQUE_ID = 0x4B;
constexpr uint32_t IM_FLUG = 14;        // bytes in flight: below the 16-deep receive FIFO
constexpr uint32_t VEKTOREN = 16 + 26;  // the Cortex-M0+ exceptions and the RP2040's interrupts
constexpr uint32_t BOOT2_GROESSE = 256;
// Status polls per byte before a transfer is given up: a byte takes BAUDR
// (6 after flash_exit_xip) times 8 system clocks, a poll about 20.
constexpr uint32_t POLLS_JE_BYTE = 64;

constexpr uint32_t FLASH_SEITE = 256;

// The boot block, copied from the start of the flash before each job: run
// from here it sets up execute-in-place again as at power-on.
alignas(4) uint8_t boot2_kopie[BOOT2_GROESSE];
// flash_range_program writes whole pages: the bytes around a record are sent
// as 0xFF, which leaves the flash under them as it is.
uint8_t seite[FLASH_SEITE];

enum auftrag_art : uint8_t { LOESCHEN, PROGRAMMIEREN, KENNUNG };

struct auftrag {
  auftrag_art art;
  uint32_t adresse;
  uint8_t *daten;  // PROGRAMMIEREN: the page's bytes; KENNUNG: room for 8
  rom_flash rom;
  bool erledigt;  // done (KENNUNG: the ID came in whole)
};

// Every exception without a handler in RAM comes here while the flash is
// written: their handlers cannot be fetched. Their interrupts are switched
// off in the NVIC meanwhile, so only a fault can get here. Like the default
// handlers it restarts the chip through the watchdog.
[[noreturn]] IM_RAM void ausnahme_beim_schreiben() {
  reg_schreiben(PSM::WDSEL, PSM::WDSEL_AUSSER_OSZILLATOREN);
  reg_setzen(WATCHDOG::CTRL, WATCHDOG::CTRL_TRIGGER);
  for (;;) {
    __asm volatile("");
  }
}

// Sends the command byte, then zeros, n bytes in all, and takes the n bytes
// that come back, at most IM_FLUG in flight so that the receive FIFO cannot
// overflow. false if the SSI stopped answering: every wait here has a bound.
IM_RAM bool spi_befehl(uint8_t befehl, uint8_t *rx, uint32_t n) {
  uint32_t gesendet = 0;
  uint32_t empfangen = 0;
  for (uint32_t polls = 0; empfangen < n; polls++) {
    if (polls == POLLS_JE_BYTE * n) {
      return false;
    }
    const uint32_t sr = reg_lesen(SSI::SR);
    // cppcheck-suppress knownConditionTrueFalse ; not for commands of more than IM_FLUG bytes
    if (gesendet < n && gesendet - empfangen < IM_FLUG && (sr & SSI::SR_TFNF) != 0) {
      reg_schreiben(SSI::DR0, gesendet == 0 ? befehl : 0u);
      gesendet++;
    }
    if ((sr & SSI::SR_RFNE) != 0) {
      rx[empfangen] = static_cast<uint8_t>(reg_lesen(SSI::DR0));
      empfangen++;
    }
  }
  return true;
}

// The unique ID (command 0x4B, four dummy bytes, then the eight ID bytes)
// with the SSI in serial mode as flash_exit_xip leaves it; the override keeps
// the chip selected for the whole command.
IM_RAM bool kennung_abfragen(uint8_t *kennung) {
  uint8_t antwort[1 + 4 + 8];
  reg_schreiben(IO_QSPI::GPIO_QSPI_SS_CTRL, IO_QSPI::OUTOVER_LOW);
  const bool ok = spi_befehl(CMD_UNIQUE_ID, antwort, sizeof antwort);
  reg_schreiben(IO_QSPI::GPIO_QSPI_SS_CTRL, IO_QSPI::OUTOVER_HIGH);
  if (ok) {
    for (uint32_t i = 0; i < 8; i++) {
      kennung[i] = antwort[1 + 4 + i];
    }
  }
  return ok;
}

IM_RAM void auftrag_ausfuehren(auftrag *a) {
  a->rom.verbinden();
  a->rom.xip_verlassen();
  switch (a->art) {
    case LOESCHEN:
      a->rom.loeschen(a->adresse, FLASH_SEKTOR, BLOCK_64K, CMD_BLOCK_ERASE);
      a->erledigt = true;
      break;
    case PROGRAMMIEREN:
      a->rom.programmieren(a->adresse, a->daten, FLASH_SEITE);
      a->erledigt = true;
      break;
    case KENNUNG:
      a->erledigt = kennung_abfragen(a->daten);
      break;
  }
  a->rom.cache_leeren();
  // The boot block's quad read that re-enters continuous-read mode must not
  // be split by an interrupt: the SSI ends a command when its FIFO runs dry.
  const uint32_t vorher = irq_sperren();
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
  reinterpret_cast<rom_ohne_argument>(static_cast<uintptr_t>(bus_adresse(boot2_kopie) | 1u))();
  irq_wiederherstellen(vorher);
}

// ---- the caller's side, in flash --------------------------------------------

// The boot block sets the flash clock divider for the clock after power-on
// (clk_sys / 2): at 300 MHz that would clock the flash at 150 MHz while it
// runs. Its copy gets the divider in use instead, in the one instruction that
// loads it (movs r1, #2 right before str r1, [r3, #BAUDR]). false if that
// instruction is not there exactly once.
constexpr uint16_t BOOT2_TEILER_LADEN = 0x2102;     // movs r1, #2
constexpr uint16_t BOOT2_BAUDR_SCHREIBEN = 0x6159;  // str r1, [r3, #0x14]
constexpr uint32_t BOOT2_CODE = BOOT2_GROESSE - 4;  // the check value ends the block

uint16_t halbwort(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool boot2_teiler_einsetzen(uint32_t teiler) {
  uint32_t stelle = 0;
  uint32_t gefunden = 0;
  for (uint32_t i = 0; i + 4 <= BOOT2_CODE; i += 2) {
    if (halbwort(boot2_kopie + i) == BOOT2_TEILER_LADEN &&
        halbwort(boot2_kopie + i + 2) == BOOT2_BAUDR_SCHREIBEN) {
      stelle = i;
      gefunden++;
    }
  }
  if (gefunden != 1 || teiler > 0xFFu) {
    return false;
  }
  boot2_kopie[stelle] = static_cast<uint8_t>(teiler);  // the immediate of movs r1, #imm8
  return true;
}

// Runs one job from RAM; false if it could not be run. Meanwhile the vector
// table is a copy in RAM in which only handlers that live in RAM keep their
// entries; the interrupts of all others are switched off in the NVIC and
// taken, still pending, afterwards.
bool auftrag_geben(auftrag_art art, uint32_t adresse, uint8_t *daten, uint32_t anzahl) {
  auftrag a = {art, adresse, daten, rom_flash_suchen(), false};
  for (uint32_t i = 0; i < BOOT2_GROESSE; i += 4) {
    wort_ablegen(boot2_kopie + i, reg_lesen(XIP_BASE + i));
  }
  if (!boot2_teiler_einsetzen(reg_lesen(SSI::BAUDR))) {
    return false;  // no way back to execute-in-place at this clock: the flash is left alone
  }
  if (art == PROGRAMMIEREN) {
    const uint32_t stelle = adresse % FLASH_SEITE;
    for (uint32_t i = 0; i < FLASH_SEITE; i++) {
      seite[i] = i >= stelle && i < stelle + anzahl ? daten[i - stelle] : 0xFFu;
    }
    a.adresse = adresse - stelle;
    a.daten = seite;
  }
  const uint32_t tabelle = reg_lesen(SCB::VTOR);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  const auto halt = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ausnahme_beim_schreiben));
  uint32_t in_ram = 0;
  ram_vektoren[0] = reg_lesen(tabelle);
  for (uint32_t i = 1; i < VEKTOREN; i++) {
    const uint32_t vektor = reg_lesen(tabelle + 4 * i);
    const bool ram = vektor >= SRAM_BASE && vektor < SRAM_END;
    ram_vektoren[i] = ram ? vektor : halt;
    if (ram && i >= 16) {
      in_ram |= 1u << (i - 16);
    }
  }
  const uint32_t vorher = irq_sperren();
  const uint32_t aus = reg_lesen(NVIC::ISER) & ~in_ram;
  reg_schreiben(NVIC::ICER, aus);
  reg_schreiben(SCB::VTOR, bus_adresse(ram_vektoren));
  dsb_barriere();
  irq_wiederherstellen(vorher);

  auftrag_ausfuehren(&a);

  irq_sperren();
  reg_schreiben(SCB::VTOR, tabelle);
  reg_schreiben(NVIC::ISER, aus);
  dsb_barriere();
  irq_wiederherstellen(vorher);
  return a.erledigt;
}

}  // namespace

bool einstellungen_laden() {
  uint8_t satz[SATZ_GROESSE];
  const fundstelle f = neuester_satz(satz);
  if (!f.gefunden) {
    return false;
  }
  einstellungen_uebernehmen(satz + SATZ_KOPF, wort(satz + 8) & 0xFFFFu);
  return true;
}

bool einstellungen_speichern() {
  uint8_t satz[SATZ_GROESSE];
  const fundstelle neu = neuester_satz(satz);

  // the record: header, values in table order, unused bytes erased, CRC
  for (uint32_t i = 0; i < SATZ_GROESSE; i++) {
    satz[i] = 0xFF;
  }
  wort_ablegen(satz, SATZ_MAGIE);
  wort_ablegen(satz + 4, neu.gefunden ? neu.folge + 1 : 1);
  const uint32_t laenge = einstellungen_werte(satz + SATZ_KOPF);
  wort_ablegen(satz + 8, laenge | ((~laenge & 0xFFFFu) << 16));
  wort_ablegen(satz + CRC_STELLE, crc32(satz, CRC_STELLE));

  // After the last used slot of the sector with the newest record; when that
  // sector is full, the other one is erased and begins again.
  uint32_t sektor = neu.gefunden ? neu.sektor : 0;
  uint32_t platz = PLAETZE;
  while (platz > 0 && platz_leer(sektor, platz - 1)) {
    platz--;
  }
  if (platz == PLAETZE) {
    sektor = 1 - sektor;
    platz = 0;
    watchdog_fuettern();  // the erase takes 45 ms (400 ms at worst)
    if (!auftrag_geben(LOESCHEN, platz_offset(sektor, 0), nullptr, 0)) {
      return false;
    }
  }
  watchdog_fuettern();
  if (!auftrag_geben(PROGRAMMIEREN, platz_offset(sektor, platz), satz, SATZ_GROESSE)) {
    return false;
  }

  const uint32_t offset = platz_offset(sektor, platz);
  for (uint32_t i = 0; i < SATZ_GROESSE; i += 4) {
    if (flash_wort(offset + i) != wort(satz + i)) {
      return false;
    }
  }
  return true;
}

bool flash_kennung_lesen() {
  return auftrag_geben(KENNUNG, 0, flash_kennung, sizeof flash_kennung);
}
