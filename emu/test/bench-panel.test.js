'use strict';
// scripts/bench.sh's runner: the panel in terminals of different widths, and
// signal faults played into F1.
const test = require('node:test');
const assert = require('node:assert/strict');
const { Bildschirm } = require('../lib/bildschirm');

const { skip, bench, rowsOf } = require('./bench_lauf');

test('panel in terminals 80 and 44 columns wide: no line wraps, the panel is redrawn in place', { skip }, () => {
  // a long title: faults, strap and trim in it
  const args = ['--panel', '--time', '0.6', '--poti', '2047', '--strap', '15=open', '--step', '2k@5', '--gap', '1@6'];
  for (const cols of [80, 44]) {
    const r = bench(args, { env: { COLUMNS: String(cols) } });
    assert.equal(r.status, 0, r.stderr);
    const t = new Bildschirm(cols, 30).write(r.stdout);
    assert.equal(t.wraps, 0, `${cols} columns: a line ran past the edge:\n${t.text()}`);
    const screen = t.text();
    assert.equal(screen.split('\n').filter((l) => l.startsWith('F1 1 kHz')).length, 1, `${cols}: title once:\n${screen}`);
    assert.equal(screen.split('\n').filter((l) => l.includes('+----------------+')).length, 2, `${cols}: one panel:\n${screen}`);
    assert.match(screen, /\|Ravo Varek-Tolum\|   LED/, `${cols}: the splash on the panel`);
    assert.match(screen, /^\[ +0\.5[0-9]{2} s\] 1\.000000 kHz$/m, `${cols}: the serial line above the panel`);
    assert.match(screen, /gap of 1 s at 6 s/, `${cols}: the faults in the title`);
    assert.match(screen, /device time 0\.600 s/);
  }
});

test('faults: a step and a gap show on the serial line, the counter follows; strap 18 low is named', { skip }, () => {
  const r = bench(['--plain', '--time', '1.9', '--step', '2k@0.6', '--gap', '0.3@0.9', '--strap', '18=low']);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /strap 18 low: the UART lines are inverted/);
  assert.deepEqual(rowsOf(r.stdout, 'signal'), ['F1 now 2 kHz', 'F1 gap of 0.3 s begins', 'F1 gap ends']);
  // serial lines and input changes in the order they happened
  const seq = r.stdout
    .split('\n')
    .filter((l) => /^ +[0-9.]+ s  (serial|signal) /.test(l))
    .map((l) => l.replace(/^ +[0-9.]+ s  /, ''));
  const gapEnd = seq.indexOf('signal  F1 gap ends');
  assert.equal(seq[0], 'serial  1.000000 kHz', 'before the step');
  // the gate that spans the gap counts its edges over the gap's time too
  const m = /^serial  ([0-9.]+) (k?)Hz ?$/.exec(seq[gapEnd + 1]);
  assert.ok(m && Number(m[1]) * (m[2] ? 1e3 : 1) < 1900, `the gate over the gap reads well below 2 kHz:\n${seq.join('\n')}`);
  assert.deepEqual(seq.slice(gapEnd + 2), ['serial  2.000000 kHz'], 'then whole gates at 2 kHz');
});
