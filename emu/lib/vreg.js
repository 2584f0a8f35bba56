'use strict';
// VREG_AND_CHIP_RESET (0x40064000) as a plain register file: rp2040js leaves the
// block out, so the firmware's regulator set-up would be dropped unseen.
const { BasePeripheral } = require('rp2040js');

const VREG = 0x00;
const BOD = 0x04;
const CHIP_RESET = 0x08;
const VREG_ROK = 1 << 12;

class VregModel extends BasePeripheral {
  constructor(mcu) {
    super(mcu, 'VREG_AND_CHIP_RESET');
    this.regs = { [VREG]: 0xb1, [BOD]: 0x91, [CHIP_RESET]: 0 };
    this.writes = []; // { offset, value } after alias resolution, in order
  }
  get VREG() {
    return this.regs[VREG];
  }
  get BOD() {
    return this.regs[BOD];
  }
  get CHIP_RESET() {
    return this.regs[CHIP_RESET];
  }
  // Regulator output in volts from VSEL (0.80 V at VSEL <= 5, then 50 mV steps).
  get voltage() {
    const vsel = (this.regs[VREG] >> 4) & 0xf;
    return vsel <= 5 ? 0.8 : 0.85 + (vsel - 6) * 0.05;
  }
  readUint32(offset) {
    if (offset === VREG) return this.regs[VREG] | (this.regs[VREG] & 1 ? VREG_ROK : 0);
    if (offset in this.regs) return this.regs[offset];
    return 0;
  }
  writeUint32Atomic(offset, value, atomicType) {
    if (!(offset in this.regs)) return;
    const old = this.regs[offset];
    const v = atomicType === 1 ? old ^ value : atomicType === 2 ? old | value : atomicType === 3 ? old & ~value : value;
    this.writeUint32(offset, v >>> 0);
  }
  writeUint32(offset, value) {
    if (!(offset in this.regs)) return;
    if (offset === VREG) value &= ~VREG_ROK; // read-only status bit
    this.regs[offset] = value >>> 0;
    this.writes.push({ offset, value: value >>> 0 });
  }
}

module.exports = { VregModel };
