'use strict';
// Binary min-heap of events keyed by (cycle, insertion order), so events for the
// same cycle run in the order they were scheduled.

class EventQueue {
  constructor() {
    this.heap = [];
    this.seq = 0;
  }
  get size() {
    return this.heap.length;
  }
  // Cycle of the earliest pending event, Infinity if none.
  get next() {
    return this.heap.length ? this.heap[0].at : Infinity;
  }
  push(at, fn) {
    const ev = { at, seq: this.seq++, fn, cancelled: false };
    const h = this.heap;
    h.push(ev);
    let i = h.length - 1;
    while (i > 0) {
      const p = (i - 1) >> 1;
      if (!less(ev, h[p])) break;
      h[i] = h[p];
      i = p;
    }
    h[i] = ev;
    return ev;
  }
  pop() {
    const h = this.heap;
    const top = h[0];
    const last = h.pop();
    if (h.length) {
      let i = 0;
      for (;;) {
        const l = 2 * i + 1;
        if (l >= h.length) break;
        const r = l + 1;
        const c = r < h.length && less(h[r], h[l]) ? r : l;
        if (!less(h[c], last)) break;
        h[i] = h[c];
        i = c;
      }
      h[i] = last;
    }
    return top;
  }
}

function less(a, b) {
  return a.at < b.at || (a.at === b.at && a.seq < b.seq);
}

module.exports = { EventQueue };
