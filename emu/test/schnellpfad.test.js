'use strict';
// The fast capture path against the lock-step model on the real image: the
// long-run plan of lib/gleichlauf.js (both clocks; slow and fast inputs,
// duties, jitter, gaps, glitches, the input limit and above it, a stalled
// machine, the count reload and the X wrap by poking, the sniffer, state
// machine 1 on GPIO3, the firmware's phase watch on GPIO2) run once each way, each run in a worker thread of its
// own, without idle skipping, and once more through the fast path with idle skipping. Everything must be identical, cycles included:
// every capture the firmware reads with the sniffer sum, FDEBUG, the IRQ flags and state
// machine 1's channel at that moment, every F1_ergebnis, every serial byte
// with its start and end cycle, every LED edge.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { isMainThread, workerData, parentPort } = require('worker_threads');
const { imArbeiter } = require('../lib/arbeiter');
const { runPlan, FW_ELF } = require('../lib/gleichlauf');

if (!isMainThread) {
  parentPort.postMessage(runPlan(workerData));
} else {
  const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
  const run = (opts) => imArbeiter(__filename, opts);

  for (const turbo of [false, true]) {
    test(`${turbo ? 300 : 150} MHz: fast path and lock-step model give the same captures, results, serial wire and LED`, { skip }, async () => {
      const [fast, lock, skip] = await Promise.all([run({ fast: true, turbo }), run({ fast: false, turbo }), run({ fast: true, turbo, skipIdle: true })]);
      // the plan did what it is for
      assert.equal(lock.fastEntered, 0);
      assert.ok(fast.fastEntered > 20 && fast.fastLeft > 20, `fast path entered ${fast.fastEntered} times`);
      assert.ok(fast.steps < lock.steps / 2, `${fast.steps} PIO instructions stepped, lock-step ${lock.steps}`);
      assert.match(lock.text, /10\.00000 Hz \r\n/);
      assert.match(lock.text, turbo ? /37\.50000 MHz\r\n/ : /18\.75000 MHz\r\n/);
      assert.ok(lock.reads.some((r) => r[4] & 1), 'a stall seen in FDEBUG');
      assert.ok(lock.reads.some((r) => r[5] & 1), 'the phase watch flagged a short phase');
      assert.match(lock.text, /Ueberlauf/);
      assert.ok(lock.reads.some((r) => r[6] !== 0xffffffff), 'state machine 1 moved stamps');
      assert.equal(fast.falls, lock.falls);
      assert.equal(fast.falls1, lock.falls1);
      assert.equal(fast.reads.length, lock.reads.length);
      for (let i = 0; i < lock.reads.length; i++) {
        if (fast.reads[i].some((v, j) => !Object.is(v, lock.reads[i][j]))) {
          assert.deepEqual(fast.reads[i], lock.reads[i], `capture read ${i}`);
        }
      }
      assert.equal(fast.text, lock.text);
      assert.deepEqual(fast.wire, lock.wire);
      assert.deepEqual(fast.led, lock.led);
      assert.equal(fast.end, lock.end);
      // through the fast path with idle skipping too: every interrupt at its
      // own cycle, so the same wire, LED and results. A skipped pass reads
      // what the one before it read, so the captures compare as the reads at
      // which what the firmware reads there (count, time stamp, sniffer sum)
      // or its result had changed.
      const SIEHT = [0, 1, 2, 3, 8];
      const neu = (reads) =>
        reads.filter((r, i) => i === 0 || SIEHT.some((j) => j > 0 && !Object.is(r[j], reads[i - 1][j]))).map((r) => SIEHT.map((j) => r[j]));
      const [a, z] = [neu(skip.reads), neu(lock.reads)];
      assert.equal(a.length, z.length, 'captures that saw something new');
      for (let i = 0; i < z.length; i++) if (a[i].some((v, j) => !Object.is(v, z[i][j]))) assert.deepEqual(a[i], z[i], `new capture ${i}, idle skipping`);
      assert.equal(skip.text, lock.text);
      assert.deepEqual(skip.wire, lock.wire);
      assert.deepEqual(skip.led, lock.led);
      assert.equal(skip.falls, lock.falls);
      assert.equal(skip.end, lock.end);
      assert.ok(skip.stats.skippedCycles > 0.5 * skip.end && skip.stats.exactInterrupts > 10, JSON.stringify(skip.stats));
    });
  }
}
