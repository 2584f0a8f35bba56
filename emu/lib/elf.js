'use strict';
// Minimal ELF32 little-endian reader: program headers (to build the flash image)
// and the symbol table (to reach globals by name).

const PT_LOAD = 1;
const SHT_SYMTAB = 2;
const STT_FUNC = 2;

class ElfError extends Error {}

function parseElf(buf) {
  if (!Buffer.isBuffer(buf)) buf = Buffer.from(buf);
  if (buf.length < 52 || buf.readUInt32BE(0) !== 0x7f454c46) throw new ElfError('not an ELF file');
  if (buf[4] !== 1 || buf[5] !== 1) throw new ElfError('only ELF32 little-endian is supported');
  const entry = buf.readUInt32LE(24);
  const phoff = buf.readUInt32LE(28);
  const shoff = buf.readUInt32LE(32);
  const phentsize = buf.readUInt16LE(42);
  const phnum = buf.readUInt16LE(44);
  const shentsize = buf.readUInt16LE(46);
  const shnum = buf.readUInt16LE(48);
  const shstrndx = buf.readUInt16LE(50);

  const segments = [];
  for (let i = 0; i < phnum; i++) {
    const o = phoff + i * phentsize;
    segments.push({
      type: buf.readUInt32LE(o),
      offset: buf.readUInt32LE(o + 4),
      vaddr: buf.readUInt32LE(o + 8),
      paddr: buf.readUInt32LE(o + 12),
      filesz: buf.readUInt32LE(o + 16),
      memsz: buf.readUInt32LE(o + 20),
      flags: buf.readUInt32LE(o + 24),
    });
  }

  const sections = [];
  for (let i = 0; i < shnum; i++) {
    const o = shoff + i * shentsize;
    sections.push({
      nameOff: buf.readUInt32LE(o),
      type: buf.readUInt32LE(o + 4),
      addr: buf.readUInt32LE(o + 12),
      offset: buf.readUInt32LE(o + 16),
      size: buf.readUInt32LE(o + 20),
      link: buf.readUInt32LE(o + 24),
      entsize: buf.readUInt32LE(o + 36),
    });
  }
  const cstr = (off) => {
    let end = off;
    while (end < buf.length && buf[end] !== 0) end++;
    return buf.toString('latin1', off, end);
  };
  if (shstrndx < sections.length) {
    const names = sections[shstrndx];
    for (const s of sections) s.name = cstr(names.offset + s.nameOff);
  }

  // Globals win over locals of the same name; the first of several locals is kept.
  const symbols = new Map();
  for (const s of sections) {
    if (s.type !== SHT_SYMTAB) continue;
    const strtab = sections[s.link];
    const n = s.size / (s.entsize || 16);
    for (let i = 1; i < n; i++) {
      const o = s.offset + i * 16;
      const name = cstr(strtab.offset + buf.readUInt32LE(o));
      if (!name || name.startsWith('$')) continue;
      const info = buf[o + 12];
      const sym = {
        name,
        value: buf.readUInt32LE(o + 4),
        size: buf.readUInt32LE(o + 8),
        type: info & 0xf,
        bind: info >> 4,
        shndx: buf.readUInt16LE(o + 14),
      };
      if (sym.shndx === 0) continue;
      const old = symbols.get(name);
      if (!old || (old.bind === 0 && sym.bind !== 0)) symbols.set(name, sym);
    }
  }
  // C++ functions at namespace scope are also found by their plain name
  // (_Z10init_timerv -> init_timer) when that name is otherwise free and unambiguous.
  const plain = new Map();
  for (const [name, sym] of symbols) {
    const m = /^_Z(\d+)/.exec(name);
    if (!m) continue;
    const n = Number(m[1]);
    const base = name.substr(m[0].length, n);
    if (base.length !== n || symbols.has(base)) continue;
    plain.set(base, plain.has(base) ? null : sym);
  }
  for (const [base, sym] of plain) if (sym) symbols.set(base, sym);
  return { entry, segments, sections, symbols };
}

// Address of a symbol as the processor sees it (Thumb bit of functions removed).
function symbolAddress(sym) {
  return sym.type === STT_FUNC ? (sym.value & ~1) >>> 0 : sym.value;
}

// Flash contents described by the loadable segments: every PT_LOAD whose load
// address lies in the XIP window, placed at its load address (so .data initial
// values land where the start-up code copies them from).
function flashImage(elf, buf, base = 0x10000000, size = 16 * 1024 * 1024) {
  let top = 0;
  const parts = [];
  for (const p of elf.segments) {
    if (p.type !== PT_LOAD || p.filesz === 0) continue;
    if (p.paddr < base || p.paddr >= base + size) continue;
    parts.push(p);
    top = Math.max(top, p.paddr - base + p.filesz);
  }
  const img = Buffer.alloc(top, 0xff);
  for (const p of parts) buf.copy(img, p.paddr - base, p.offset, p.offset + p.filesz);
  return img;
}

module.exports = { parseElf, flashImage, symbolAddress, ElfError, PT_LOAD, STT_FUNC };
