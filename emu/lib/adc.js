'use strict';
// Trim potentiometer on GPIO26 (ADC input 0). rp2040js converts whatever
// channelValues holds and ignores the pad; here a conversion of input 0
// reads the wiper when a potentiometer is fitted, otherwise what the pad's
// pull makes of the open pin: near full scale with the pull-up, near zero
// with the pull-down, mid-range and noisy when floating.

const PUE = 0x08;
const PDE = 0x04;
const OFFEN_PULLUP = 4093;
const OFFEN_PULLDOWN = 2;

class Poti {
  // wiper: 0..4095, or null for no potentiometer fitted
  constructor(board, wiper = null) {
    this.board = board;
    this.wiper = wiper;
    this.reads = 0;
    this.noise = 0x2545f491;
    const adc = board.mcu.adc;
    adc.onADCRead = (channel) => {
      adc.currentChannel = channel;
      if (channel === 0) adc.channelValues[0] = this.reading();
      this.reads++;
      // the package completes the conversion from channelValues after sampleTime
      adc.sampleAlarm.schedule(adc.sampleTime * 1000);
    };
  }

  // Sets the wiper position while running (null: potentiometer removed).
  set(wiper) {
    this.wiper = wiper;
  }

  reading() {
    if (this.wiper !== null) return Math.max(0, Math.min(4095, Math.round(this.wiper)));
    const pad = this.board.mcu.gpio[26].padValue;
    const up = (pad & PUE) !== 0;
    const down = (pad & PDE) !== 0;
    if (up && !down) return OFFEN_PULLUP;
    if (down && !up) return OFFEN_PULLDOWN;
    // floating input: wanders around mid-scale
    this.noise = (this.noise * 1103515245 + 12345) >>> 0;
    return 1800 + ((this.noise >>> 16) % 500);
  }
}

module.exports = { Poti };
