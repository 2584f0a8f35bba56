// Settings store in the last two flash sectors, and the flash chip's unique
// ID. The layout of a record and the way other modules add a setting are
// described in INC/speicher.h.
//
// Erasing and programming need the flash interface in serial command mode,
// so execute-in-place is off meanwhile and nothing may be fetched from
// flash: that part runs from RAM (IM_RAM) with every interrupt masked.
// Interrupts whose handler also lives in RAM (the gate tick, the count
// reload, the millisecond tick) are served by the wait loops themselves, so
// no gate tick is lost and the capture (PIO and DMA, which never touch the
// flash) runs on untouched. The flash interface is put back exactly as it
// was found.

#include "speicher.h"

#include <cstdint>

#include "einstellungen.h"
#include "f_zaehler.h"
#include "hochaufloesung.h"
#include "referenz.h"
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

// ---- serial flash commands, run from RAM -------------------------------------

constexpr uint8_t CMD_PAGE_PROGRAM = 0x02;
constexpr uint8_t CMD_READ_STATUS1 = 0x05;
constexpr uint8_t CMD_WRITE_ENABLE = 0x06;
constexpr uint8_t CMD_SECTOR_ERASE = 0x20;
constexpr uint8_t CMD_UNIQUE_ID = 0x4B;
constexpr uint8_t CMD_QUAD_READ = 0xEB;
constexpr uint8_t STATUS1_BUSY = 0x01;
constexpr uint32_t IM_FLUG = 14;        // bytes in flight: below the 16-deep receive FIFO
constexpr uint32_t VEKTOREN = 16 + 26;  // the Cortex-M0+ exceptions and the RP2040's interrupts

// The flash interface as it was found.
struct ssi_stand {
  uint32_t ssienr;
  uint32_t ctrlr0;
  uint32_t ctrlr1;
  uint32_t baudr;
  uint32_t spi_ctrlr0;
  uint32_t ss_ctrl;
  bool kontinuierlich;  // the chip is in continuous-read mode (reads carry no instruction)
};

enum auftrag_art : uint8_t { LOESCHEN, PROGRAMMIEREN, KENNUNG };

struct auftrag {
  auftrag_art art;
  uint32_t adresse;
  uint8_t *daten;  // PROGRAMMIEREN: the bytes; KENNUNG: room for 8
  uint32_t anzahl;
  ssi_stand ssi;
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

IM_RAM void ssi_leerlauf() {
  while ((reg_lesen(SSI::SR) & (SSI::SR_TFE | SSI::SR_BUSY)) != SSI::SR_TFE) {
  }
}

IM_RAM void chip_select(const ssi_stand *s, uint32_t outover) {
  reg_schreiben(IO_QSPI::GPIO_QSPI_SS_CTRL, (s->ss_ctrl & ~IO_QSPI::OUTOVER_MASKE) | outover);
}

// Clocks n bytes out (tx null: zeros) and the same number in (rx null:
// dropped), at most IM_FLUG in flight, so the receive FIFO cannot overflow.
IM_RAM void spi_uebertragen(const uint8_t *tx, uint8_t *rx, uint32_t n) {
  uint32_t gesendet = 0;
  uint32_t empfangen = 0;
  while (empfangen < n) {
    const uint32_t sr = reg_lesen(SSI::SR);
    // cppcheck-suppress knownConditionTrueFalse ; not for commands of more than IM_FLUG bytes
    if (gesendet < n && gesendet - empfangen < IM_FLUG && (sr & SSI::SR_TFNF) != 0) {
      reg_schreiben(SSI::DR0, tx != nullptr ? tx[gesendet] : 0u);
      gesendet++;
    }
    if ((sr & SSI::SR_RFNE) != 0) {
      const auto byte = static_cast<uint8_t>(reg_lesen(SSI::DR0));
      if (rx != nullptr) {
        rx[empfangen] = byte;
      }
      empfangen++;
    }
  }
}

// One command: chip select held low by its override for the whole command.
IM_RAM void flash_befehl(const ssi_stand *s, uint8_t befehl, const uint32_t *adresse, const uint8_t *tx,
                         uint8_t *rx, uint32_t n) {
  uint8_t kopf[4];
  kopf[0] = befehl;
  uint32_t kopf_laenge = 1;
  if (adresse != nullptr) {
    kopf[1] = static_cast<uint8_t>(*adresse >> 16);
    kopf[2] = static_cast<uint8_t>(*adresse >> 8);
    kopf[3] = static_cast<uint8_t>(*adresse);
    kopf_laenge = 4;
  }
  chip_select(s, IO_QSPI::OUTOVER_LOW);
  spi_uebertragen(kopf, nullptr, kopf_laenge);
  if (n != 0) {
    spi_uebertragen(tx, rx, n);
  }
  chip_select(s, IO_QSPI::OUTOVER_HIGH);
}

IM_RAM uint8_t status1_lesen(const ssi_stand *s) {
  uint8_t status = 0;
  flash_befehl(s, CMD_READ_STATUS1, nullptr, nullptr, &status, 1);
  return status;
}

IM_RAM void warten_bis_fertig(const auftrag *a) {
  while ((status1_lesen(&a->ssi) & STATUS1_BUSY) != 0) {
  }
}

// Waits for the data word of a quad read written by hand and drops it.
IM_RAM void quad_lesen_verwerfen() {
  while ((reg_lesen(SSI::SR) & SSI::SR_RFNE) == 0) {
  }
  ssi_leerlauf();
  reg_schreiben(SSI::SSIENR, 0);  // drops the data word
}

IM_RAM void xip_verlassen(const ssi_stand *s) {
  reg_schreiben(SSI::SSIENR, 0);
  if (s->kontinuierlich) {
    // mode bits 0x00: the chip leaves continuous-read mode after this read
    reg_schreiben(SSI::SPI_CTRLR0, s->spi_ctrlr0 & ~(0xFFu << SSI::SPI_CTRLR0_XIP_CMD_LSB));
    reg_schreiben(SSI::CTRLR1, 0);
    reg_schreiben(SSI::SSIENR, 1);
    reg_schreiben(SSI::DR0, 0);  // address 0, mode bits 0x00
    quad_lesen_verwerfen();
  }
  reg_schreiben(SSI::CTRLR0, SSI::CTRLR0_STD_8BIT);
  reg_schreiben(SSI::SSIENR, 1);
}

IM_RAM void xip_wiederherstellen(const ssi_stand *s) {
  reg_schreiben(IO_QSPI::GPIO_QSPI_SS_CTRL, s->ss_ctrl);
  reg_schreiben(SSI::SSIENR, 0);
  reg_schreiben(SSI::CTRLR0, s->ctrlr0);
  reg_schreiben(SSI::BAUDR, s->baudr);
  if (s->kontinuierlich) {
    // one read with the instruction and the set-up's mode bits puts the chip
    // back into continuous-read mode
    reg_schreiben(SSI::SPI_CTRLR0, (s->spi_ctrlr0 & ~(SSI::SPI_CTRLR0_INST_L | SSI::SPI_CTRLR0_TRANS_TYPE)) |
                                       SSI::SPI_CTRLR0_INST_L_8 | 1u);
    reg_schreiben(SSI::CTRLR1, 0);
    reg_schreiben(SSI::SSIENR, 1);
    // instruction and address back to back: the SSI deselects the chip as
    // soon as its transmit FIFO runs dry
    const uint32_t vorher = irq_sperren();
    reg_schreiben(SSI::DR0, CMD_QUAD_READ);
    reg_schreiben(SSI::DR0, s->spi_ctrlr0 >> SSI::SPI_CTRLR0_XIP_CMD_LSB);
    irq_wiederherstellen(vorher);
    quad_lesen_verwerfen();
  }
  reg_schreiben(SSI::CTRLR1, s->ctrlr1);
  reg_schreiben(SSI::SPI_CTRLR0, s->spi_ctrlr0);
  reg_schreiben(SSI::SSIENR, s->ssienr);
}

IM_RAM void auftrag_ausfuehren(const auftrag *a) {
  xip_verlassen(&a->ssi);
  switch (a->art) {
    case LOESCHEN:
      flash_befehl(&a->ssi, CMD_WRITE_ENABLE, nullptr, nullptr, nullptr, 0);
      flash_befehl(&a->ssi, CMD_SECTOR_ERASE, &a->adresse, nullptr, nullptr, 0);
      warten_bis_fertig(a);
      break;
    case PROGRAMMIEREN:
      flash_befehl(&a->ssi, CMD_WRITE_ENABLE, nullptr, nullptr, nullptr, 0);
      flash_befehl(&a->ssi, CMD_PAGE_PROGRAM, &a->adresse, a->daten, nullptr, a->anzahl);
      warten_bis_fertig(a);
      break;
    case KENNUNG: {
      uint8_t antwort[12];  // four dummy bytes, then the ID
      flash_befehl(&a->ssi, CMD_UNIQUE_ID, nullptr, nullptr, antwort, sizeof antwort);
      for (uint32_t i = 0; i < 8; i++) {
        a->daten[i] = antwort[4 + i];
      }
      break;
    }
  }
  xip_wiederherstellen(&a->ssi);
}

// ---- the caller's side, in flash --------------------------------------------

void ssi_sichern(ssi_stand *s) {
  s->ssienr = reg_lesen(SSI::SSIENR);
  s->ctrlr0 = reg_lesen(SSI::CTRLR0);
  s->ctrlr1 = reg_lesen(SSI::CTRLR1);
  s->baudr = reg_lesen(SSI::BAUDR);
  s->spi_ctrlr0 = reg_lesen(SSI::SPI_CTRLR0);
  s->ss_ctrl = reg_lesen(IO_QSPI::GPIO_QSPI_SS_CTRL);
  s->kontinuierlich = (s->ssienr & 1u) != 0 && ((s->ctrlr0 >> SSI::CTRLR0_SPI_FRF_LSB) & 3u) != 0 &&
                      (s->spi_ctrlr0 & SSI::SPI_CTRLR0_INST_L) == 0;
}

// Runs one job from RAM. Meanwhile the vector table is a copy in RAM in which
// only handlers that live in RAM keep their entries; the interrupts of all
// others are switched off in the NVIC and taken, still pending, afterwards.
void auftrag_geben(auftrag_art art, uint32_t adresse, uint8_t *daten, uint32_t anzahl) {
  auftrag a = {art, adresse, daten, anzahl, {}};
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
  ssi_sichern(&a.ssi);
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
    auftrag_geben(LOESCHEN, platz_offset(sektor, 0), nullptr, 0);
  }
  watchdog_fuettern();
  auftrag_geben(PROGRAMMIEREN, platz_offset(sektor, platz), satz, SATZ_GROESSE);

  const uint32_t offset = platz_offset(sektor, platz);
  for (uint32_t i = 0; i < SATZ_GROESSE; i += 4) {
    if (flash_wort(offset + i) != wort(satz + i)) {
      return false;
    }
  }
  return true;
}

void flash_kennung_lesen() {
  auftrag_geben(KENNUNG, 0, flash_kennung, sizeof flash_kennung);
}
