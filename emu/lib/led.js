'use strict';
// LED probe on GPIO25: records every change of the pin with its cycle.
class LedProbe {
  constructor(board, pin = 25) {
    this.b = board;
    this.on = []; // cycles at which the LED went on
    this.off = []; // ... and off
    board.onPinChange(pin, (level, cycle) => (level ? this.on : this.off).push(cycle ?? board.cycles));
  }
  // on-times in cycles of the flashes completed so far
  durations() {
    const d = [];
    for (let i = 0; i < this.off.length && i < this.on.length; i++) d.push(this.off[i] - this.on[i]);
    return d;
  }
}
module.exports = { LedProbe };
