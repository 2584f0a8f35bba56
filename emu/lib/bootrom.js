'use strict';
// The chip's boot ROM (revision B1) at 0x00000000, as on silicon: read-only,
// its lookup tables at 0x14/0x18 for the firmware's calls of its flash
// functions, and optionally the whole power-on path (ROM reset vector, flash
// probing, the boot block's check value and its copy to SRAM).
//
// The ROM is test data kept beside the project (../shared/rp2040-bootrom/ from
// the project's root; EMU_BOOTROM names another file). It never goes into the
// repository. Its SHA-256 is checked, so a wrong file fails at once.
//
// What the ROM needs from the board beyond the models in flash.js: the QSPI
// pins' input levels in SIO GPIO_HI_IN (the BOOTSEL check samples the chip
// select; rp2040js maps that register onto the wrong pins), writes to the ROM
// refused (rp2040js lets them change it), and the SSI and chip in their
// hardware reset state at power-on (flash.js resetZustand).
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

const ROM_PFAD = process.env.EMU_BOOTROM || path.join(__dirname, '../../../shared/rp2040-bootrom/bootrom-b1.bin');
const ROM_SHA256 = '90b31e108faedfa6bbcfcc33ba05dac61e645108cfbbdc385f8dafc71fde44ae';
const ROM_GROESSE = 16384;
const GPIO_HI_IN = 0x008;
const PAD_PDE = 1 << 2;
const PAD_PUE = 1 << 3;

let geladen = null;
function romDaten() {
  if (geladen) return geladen;
  if (!fs.existsSync(ROM_PFAD)) throw new Error(`boot ROM not found at ${ROM_PFAD} (set EMU_BOOTROM)`);
  const d = fs.readFileSync(ROM_PFAD);
  const h = crypto.createHash('sha256').update(d).digest('hex');
  if (d.length !== ROM_GROESSE || h !== ROM_SHA256) throw new Error(`${ROM_PFAD}: not the B1 boot ROM (sha256 ${h})`);
  geladen = new Uint32Array(d.buffer.slice(d.byteOffset, d.byteOffset + d.length));
  return geladen;
}

// Maps the ROM into the board's chip. b.romWrites lists refused writes.
function romEinbinden(b) {
  const { mcu } = b;
  mcu.bootrom = Uint32Array.from(romDaten());
  b.romWrites = [];
  const rom = mcu.bootrom;
  const weiter = mcu.writeUint32.bind(mcu);
  // The ROM is a mask ROM: a write changes nothing (rp2040js would store it).
  mcu.writeUint32 = (address, value) => {
    if (address >>> 0 < rom.length * 4) {
      if (b.romWrites.length < 100) b.romWrites.push({ at: mcu.core.cycles, addr: address >>> 0, pc: mcu.core.PC });
      return;
    }
    weiter(address, value);
  };
  for (const name of ['writeUint16', 'writeUint8']) {
    const f = mcu[name].bind(mcu);
    mcu[name] = (address, value) => {
      if (address >>> 0 < rom.length * 4) {
        if (b.romWrites.length < 100) b.romWrites.push({ at: mcu.core.cycles, addr: address >>> 0, pc: mcu.core.PC });
        return;
      }
      f(address, value);
    };
  }
  // GPIO_HI_IN: bit 0 SCLK, 1 SS, 2-5 SD0-SD3 (mcu.qspi[] is indexed by pad
  // register: SCLK, SD0..SD3, SS). SS from the chip-select model (BOOTSEL
  // button, override, pull-up); the others from their pulls while undriven.
  const sio = mcu.sio;
  const sioLesen = sio.readUint32.bind(sio);
  sio.readUint32 = (offset) => {
    if (offset !== GPIO_HI_IN) return sioLesen(offset);
    let v = b.ioQspi.ssInput() ? 2 : 0;
    for (let i = 0; i < 4; i++) if (mcu.qspi[1 + i].padValue & PAD_PUE && !(mcu.qspi[1 + i].padValue & PAD_PDE)) v |= 4 << i;
    return v >>> 0;
  };
}

// Power-on through the ROM: SSI and chip select at their reset values, the
// core at the ROM's reset vector with VTOR 0.
function romStart(b) {
  const { mcu } = b;
  const core = mcu.core;
  b.flash.resetZustand();
  core.VTOR = 0;
  core.SP = mcu.readUint32(0);
  core.PC = mcu.readUint32(4) & ~1;
  core.LR = 0xffffffff;
}

// Address (Thumb bit cleared) of a ROM function by its two-letter code, from
// the ROM's own table (halfword pointer at 0x14; entries: code, address).
function romFunktion(b, code) {
  const rom = Buffer.from(b.mcu.bootrom.buffer, b.mcu.bootrom.byteOffset, b.mcu.bootrom.byteLength);
  const gesucht = code.charCodeAt(0) | (code.charCodeAt(1) << 8);
  for (let t = rom.readUInt16LE(0x14); rom.readUInt16LE(t) !== 0; t += 4) {
    if (rom.readUInt16LE(t) === gesucht) return rom.readUInt16LE(t + 2) & ~1;
  }
  throw new Error(`no ROM function '${code}'`);
}

module.exports = { romEinbinden, romStart, romFunktion, ROM_PFAD };
