'use strict';
// The long-run plan of lib/gleichlauf.js in its long form (0.5 Hz first,
// every segment four times as long) at both clocks, fast capture path against
// the lock-step model, each run in a worker thread; prints whether every
// capture read, result, serial byte (with its cycles) and LED edge is the
// same, and the wall time of each run. Not a test: it takes minutes.
const { isMainThread, workerData, parentPort } = require('worker_threads');
const { imArbeiter } = require('../lib/arbeiter');
const { runPlan } = require('../lib/gleichlauf');
const { Messblock } = require('./messblock');

if (!isMainThread) {
  const w0 = Date.now();
  const r = runPlan(workerData);
  r.wallS = (Date.now() - w0) / 1000;
  parentPort.postMessage(r);
} else {
  const run = (opts) => imArbeiter(__filename, opts);
  (async () => {
    const block = new Messblock('gleichlauf', { header: ['clk_sys', 'Capture reads', 'Serial bytes', 'LED edges', 'Fast path entries', 'Wall: fast path', 'Wall: lock-step', 'Everything identical'] });
    for (const turbo of [false, true]) {
      const [fast, lock] = await Promise.all([run({ fast: true, turbo, long: true }), run({ fast: false, turbo, long: true })]);
      const same =
        JSON.stringify(fast.reads) === JSON.stringify(lock.reads) &&
        fast.text === lock.text &&
        JSON.stringify(fast.wire) === JSON.stringify(lock.wire) &&
        JSON.stringify(fast.led) === JSON.stringify(lock.led) &&
        fast.end === lock.end;
      console.log(
        `${turbo ? 300 : 150} MHz: ${lock.reads.length} capture reads, ${lock.wire.length} serial bytes, ${lock.led.length} LED edges: ` +
          `${same ? 'identical' : 'DIFFERENT'}; fast path entered ${fast.fastEntered} times; wall ${fast.wallS.toFixed(1)} s fast, ${lock.wallS.toFixed(1)} s lock-step`,
      );
      console.log(`GOAL long plan identical at ${turbo ? 300 : 150} MHz: ${same ? 'PASS' : 'MISS'}`);
      block.row(`${turbo ? 300 : 150} MHz`, lock.reads.length, lock.wire.length, lock.led.length, fast.fastEntered, `${fast.wallS.toFixed(1)} s`, `${lock.wallS.toFixed(1)} s`, same ? 'yes: PASS' : 'no: MISS');
    }
    block.note('Long plan of `emu/lib/gleichlauf.js` (0.5 Hz first, every segment four times as long), each run in a worker thread of its own, both at once (`node emu/tools/gleichlauf_lang.js`).');
    block.write();
  })();
}
