// Settings store: the run-time settings kept in the last two sectors of the
// flash, as a log of records that survives a power cut at any instant.
//
// Each record holds the values of the settings that have a slot in
// EINSTELLUNGEN_LISTE (INC/einstellungen.h), packed in slot order as the
// globals hold them, with a sequence number and a CRC. Saving appends a
// record to the sector that holds the newest one; only when that sector is
// full is the other one erased and the log continued there, so the newest
// valid record is never erased. At power-on the newest record whose CRC
// holds is loaded, and its values checked (einstellungen_uebernehmen).
//
// A record written by an older firmware holds fewer fields: the fields after
// its end keep their build values. A newer record's extra fields are ignored.
// The values may grow to SATZ_DATEN bytes.
#pragma once

#include <cstdint>

// Flash offsets (from the start of the flash) of the two sectors: the last
// 8 KB of a 2 MB flash. The image must end below them (ld/image.ld).
constexpr uint32_t EINSTELLUNGEN_OFFSET = 0x1FE000;
constexpr uint32_t FLASH_SEKTOR = 4096;
constexpr uint32_t EINSTELLUNGEN_SEKTOREN = 2;
constexpr uint32_t SATZ_GROESSE = 128;  // bytes per record slot: 32 slots per sector, 2 per page
constexpr uint32_t SATZ_KOPF = 12;      // magic, sequence number, length of the values, its complement
constexpr uint32_t SATZ_DATEN = SATZ_GROESSE - SATZ_KOPF - 4;  // values; the CRC ends the slot
constexpr uint32_t SATZ_MAGIE = 0x31535A46;                    // "FZS1"

// Newest valid record into the settings globals (fields it lacks get their
// build values, refused ones too, with -222 queued). false: none found; the
// globals are left as they are.
bool einstellungen_laden();
// The current settings as a new record; false if it could not be written
// and read back. Takes about 1 ms, or about 46 ms when a sector has to be
// erased first. Interrupts whose handlers run from RAM are served meanwhile;
// the others wait until it is done.
bool einstellungen_speichern();

// The vector table in use while the flash is written (VTOR points here).
extern uint32_t ram_vektoren[16 + 26];

// The flash chip's 64-bit unique ID (command 0x4B), first byte as sent.
extern uint8_t flash_kennung[8];
// Reads flash_kennung from the chip (main() does so once at start-up; any
// module may call it again). false if the chip did not answer: flash_kennung
// is then left as it was.
bool flash_kennung_lesen();
