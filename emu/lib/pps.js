'use strict';
// 1PPS source on a GPIO (GPIO3): a rising edge at every whole second of TRUE
// time (the board's device time, whatever the crystal's offset), high for
// `breite` seconds, as a GPS receiver's 1PPS output. Edges are handed to the
// PIO model at exact processor cycles, like the signal source on F1.
//
// Faults: Gaussian jitter of each pulse (`jitterNs` rms), a pulse moved by
// `versatz(k)` s (late when positive, 0 or null: on time), pulses left out
// (`fehlt(k)`), an extra pulse in some seconds (`extra(k)`: its offset in s
// after pulse k, or null), single glitches (`glitch(t, breiteS)`: a pulse of
// that width at true time t), and stretches without any pulse
// (`pausen: [[von, bis], ...]` in s of device time). Between pulses and while
// paused the output is driven low.
//
// `pulse` records the true time (s) of every rising edge put on the pin, with
// its kind: 'pps', 'extra' or 'glitch'.

const { mulberry32 } = require('./signal');

class PpsQuelle {
  // zyklus(t): processor cycle at device time t (s); clk_sys must be constant
  // from the first pulse on (take the device's `zyklus` after init_timer).
  constructor(board, pio, { zyklus, pin = 3, ab = 1, bis = Infinity, breite = 0.1, jitterNs = 0, seed = 1, versatz = null, fehlt = null, extra = null, pausen = [] } = {}) {
    this.b = board;
    this.pin = pin;
    this.zyklus = zyklus;
    this.breite = breite;
    this.jitterNs = jitterNs;
    this.fehlt = fehlt;
    this.versatz = versatz;
    this.extra = extra;
    this.pausen = pausen;
    this.bis = bis;
    this.pulse = [];
    this._rnd = mulberry32(seed);
    this._k = Math.ceil(ab);
    this._queue = []; // { t (s), cycle, level, art } in time order
    this._glitches = [];
    this._pending = undefined;
    this._last = -1;
    board.drive(pin, 0);
    pio.addInput(this);
  }

  // A single pulse of breiteS seconds at true time t (a glitch when short).
  glitch(t, breiteS = 5e-6) {
    this._glitches.push({ t, breite: breiteS });
    this._glitches.sort((a, b) => a.t - b.t);
    this._pending = undefined;
    return this;
  }

  _normal() {
    const u = 1 - this._rnd();
    const v = this._rnd();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
  }

  _pausiert(t) {
    return this.pausen.some(([von, bis]) => t >= von && t < bis);
  }

  // Fills the queue with the edges of the next second that has any.
  _naechsteSekunde() {
    while (this._queue.length === 0 && this._k <= this.bis) {
      const k = this._k++;
      const jitter = (this.jitterNs ? this._normal() * this.jitterNs * 1e-9 : 0) + ((this.versatz && this.versatz(k)) || 0);
      const pulse = [];
      if (!this._pausiert(k) && !(this.fehlt && this.fehlt(k))) pulse.push({ t: k + jitter, breite: this.breite, art: 'pps' });
      const ex = this.extra ? this.extra(k) : null;
      if (ex !== null && ex !== undefined && !this._pausiert(k + ex)) pulse.push({ t: k + ex, breite: Math.min(this.breite, 0.05), art: 'extra' });
      for (const p of pulse) {
        this._queue.push({ t: p.t, level: 1, art: p.art });
        this._queue.push({ t: p.t + p.breite, level: 0, art: p.art });
      }
      this._queue.sort((a, b) => a.t - b.t);
    }
  }

  // PIO model interface: the next edge, from the queue or a glitch before it
  peek() {
    if (this._pending !== undefined && this._pending !== null) return this._pending;
    this._naechsteSekunde();
    const q = this._queue[0];
    const g = this._glitches[0];
    let e = null;
    if (g && (!q || g.t <= q.t)) {
      this._glitches.shift();
      // a glitch is two edges queued as one pulse
      this._queue.unshift({ t: g.t, level: 1, art: 'glitch' }, { t: g.t + g.breite, level: 0, art: 'glitch' });
      this._queue.sort((a, b) => a.t - b.t);
      e = this._queue[0];
    } else if (q) e = q;
    if (!e) {
      this._pending = null;
      return null;
    }
    let c = Math.round(this.zyklus(e.t));
    if (c <= this._last) c = this._last + 1;
    e.cycle = c;
    this._pending = e;
    return e;
  }

  take() {
    const e = this.peek();
    this._pending = undefined;
    if (!e) return;
    this._queue.shift();
    this._last = e.cycle;
    if (e.level === 1 && this.b.level(this.pin) === 0) this.pulse.push({ t: e.t, art: e.art });
    this.b.drive(this.pin, e.level);
  }
}

module.exports = { PpsQuelle };
