'use strict';
// A small Thumb assembler for test programs, so the board's own tests need no
// toolchain and no firmware. Two passes: labels and literal pools are resolved at
// build(). Registers are numbers 0..15; immediates are checked against their fields.
const { sealBootBlock } = require('./crc');

const COND = { eq: 0, ne: 1, cs: 2, cc: 3, mi: 4, pl: 5, vs: 6, vc: 7, hi: 8, ls: 9, ge: 10, lt: 11, gt: 12, le: 13 };

function fit(v, bits, what) {
  if (!Number.isInteger(v) || v < 0 || v >= 1 << bits) throw new RangeError(`${what} ${v} does not fit ${bits} bits`);
  return v;
}

class Asm {
  constructor(base) {
    this.base = base >>> 0;
    this.items = []; // { size, emit(addr, labels) -> array of halfwords / words }
    this.labels = new Map();
    this.pending = []; // literals waiting for the next pool
  }
  _h(fn) {
    this.items.push({ size: 2, emit: fn });
    return this;
  }
  label(name) {
    this.items.push({ size: 0, label: name });
    return this;
  }
  _val(v, labels) {
    if (typeof v === 'number') return v >>> 0;
    if (!labels.has(v)) throw new Error(`undefined label ${v}`);
    return labels.get(v);
  }
  // Branch offset from the instruction at addr to a label.
  _off(addr, target, labels) {
    return this._val(target, labels) - (addr + 4);
  }

  movs(rd, imm) { return this._h(() => 0x2000 | (rd << 8) | fit(imm, 8, 'movs')); }
  mov(rd, rm) { return this._h(() => 0x4600 | ((rd & 8) << 4) | (rm << 3) | (rd & 7)); }
  adds(rd, imm) { return this._h(() => 0x3000 | (rd << 8) | fit(imm, 8, 'adds')); }
  subs(rd, imm) { return this._h(() => 0x3800 | (rd << 8) | fit(imm, 8, 'subs')); }
  addsr(rd, rn, rm) { return this._h(() => 0x1800 | (rm << 6) | (rn << 3) | rd); }
  subsr(rd, rn, rm) { return this._h(() => 0x1a00 | (rm << 6) | (rn << 3) | rd); }
  cmp(rn, imm) { return this._h(() => 0x2800 | (rn << 8) | fit(imm, 8, 'cmp')); }
  cmpr(rn, rm) { return this._h(() => 0x4280 | (rm << 3) | rn); }
  ands(rd, rm) { return this._h(() => 0x4000 | (rm << 3) | rd); }
  orrs(rd, rm) { return this._h(() => 0x4300 | (rm << 3) | rd); }
  tst(rn, rm) { return this._h(() => 0x4200 | (rm << 3) | rn); }
  lsls(rd, rm, imm) { return this._h(() => (fit(imm, 5, 'lsls') << 6) | (rm << 3) | rd); }
  lsrs(rd, rm, imm) { return this._h(() => 0x0800 | (fit(imm, 5, 'lsrs') << 6) | (rm << 3) | rd); }
  ldr(rt, rn, imm = 0) { return this._h(() => 0x6800 | (fit(imm / 4, 5, 'ldr') << 6) | (rn << 3) | rt); }
  str(rt, rn, imm = 0) { return this._h(() => 0x6000 | (fit(imm / 4, 5, 'str') << 6) | (rn << 3) | rt); }
  ldrh(rt, rn, imm = 0) { return this._h(() => 0x8800 | (fit(imm / 2, 5, 'ldrh') << 6) | (rn << 3) | rt); }
  strh(rt, rn, imm = 0) { return this._h(() => 0x8000 | (fit(imm / 2, 5, 'strh') << 6) | (rn << 3) | rt); }
  ldrb(rt, rn, imm = 0) { return this._h(() => 0x7800 | (fit(imm, 5, 'ldrb') << 6) | (rn << 3) | rt); }
  strb(rt, rn, imm = 0) { return this._h(() => 0x7000 | (fit(imm, 5, 'strb') << 6) | (rn << 3) | rt); }
  bx(rm) { return this._h(() => 0x4700 | (rm << 3)); }
  blx(rm) { return this._h(() => 0x4780 | (rm << 3)); }
  nop() { return this._h(() => 0xbf00); }
  wfi() { return this._h(() => 0xbf30); }
  cpsie() { return this._h(() => 0xb662); }
  cpsid() { return this._h(() => 0xb672); }
  push(mask, lr = false) { return this._h(() => 0xb400 | (lr ? 0x100 : 0) | fit(mask, 8, 'push')); }
  pop(mask, pc = false) { return this._h(() => 0xbc00 | (pc ? 0x100 : 0) | fit(mask, 8, 'pop')); }
  b(target) {
    return this._h((addr, labels) => {
      const off = this._off(addr, target, labels);
      if (off < -2048 || off > 2046) throw new RangeError('b out of range');
      return 0xe000 | ((off >> 1) & 0x7ff);
    });
  }
  bcc(cond, target) {
    return this._h((addr, labels) => {
      const off = this._off(addr, target, labels);
      if (off < -256 || off > 254) throw new RangeError(`b${cond} out of range`);
      return 0xd000 | (COND[cond] << 8) | ((off >> 1) & 0xff);
    });
  }
  beq(t) { return this.bcc('eq', t); }
  bne(t) { return this.bcc('ne', t); }
  bl(target) {
    this.items.push({
      size: 4,
      emit: (addr, labels) => {
        const off = this._off(addr, target, labels);
        const s = off < 0 ? 1 : 0;
        const imm11 = (off >> 1) & 0x7ff;
        const imm10 = (off >> 12) & 0x3ff;
        const j1 = (~(off >> 23) & 1) ^ s;
        const j2 = (~(off >> 22) & 1) ^ s;
        return [0xf000 | (s << 10) | imm10, 0xd000 | (j1 << 13) | (j2 << 11) | imm11];
      },
    });
    return this;
  }
  // ldr rt, =value (number or label), from the next literal pool.
  ldrl(rt, value) {
    const lit = { value, addr: 0 };
    this.pending.push(lit);
    return this._h((addr) => {
      const off = lit.addr - ((addr + 4) & ~3);
      return 0x4800 | (rt << 8) | fit(off / 4, 8, 'ldr literal');
    });
  }
  word(value) {
    this.items.push({ size: 4, align: true, emit: (addr, labels) => this._val(value, labels) });
    return this;
  }
  pool() {
    const lits = this.pending;
    this.pending = [];
    this.items.push({ size: 0, alignTo: 4 });
    for (const lit of lits) this.items.push({ size: 4, lit, emit: (addr, labels) => this._val(lit.value, labels) });
    return this;
  }
  build() {
    if (this.pending.length) this.pool();
    // pass 1: addresses
    const labels = new Map();
    let addr = this.base;
    for (const it of this.items) {
      if (it.alignTo) addr = (addr + it.alignTo - 1) & ~(it.alignTo - 1);
      if (it.align && addr & 3) throw new Error('word not aligned: add pool()/nop');
      it.addr = addr >>> 0;
      if (it.label) labels.set(it.label, it.addr);
      if (it.lit) it.lit.addr = it.addr;
      addr += it.size;
    }
    // pass 2: bytes
    const out = Buffer.alloc(addr - this.base);
    for (const it of this.items) {
      if (!it.size) continue;
      const v = it.emit(it.addr, labels);
      const o = it.addr - this.base;
      if (Array.isArray(v)) {
        out.writeUInt16LE(v[0], o);
        out.writeUInt16LE(v[1], o + 2);
      } else if (it.size === 4) out.writeUInt32LE(v >>> 0, o);
      else out.writeUInt16LE(v, o);
    }
    this.labels = labels;
    return out;
  }
  addr(label) {
    return this.labels.get(label);
  }
}

// Flash image with a sealed boot block. boot2: bytes run from SRAM 0x20041F00 (at
// most 252); code: bytes placed at 0x10000100 and up.
function makeImage({ boot2, code, size = 4096 }) {
  const img = Buffer.alloc(Math.max(size, 256 + (code ? code.length : 0)));
  if (boot2.length > 252) throw new RangeError('boot block longer than 252 bytes');
  boot2.copy(img, 0);
  if (code) code.copy(img, 256);
  return sealBootBlock(img);
}

// Boot block that jumps straight to the code at 0x10000100 (Thumb).
function jumpBoot2(target = 0x10000101) {
  return new Asm(0x20041f00).ldrl(0, target).bx(0).build();
}

module.exports = { Asm, makeImage, jumpBoot2 };
