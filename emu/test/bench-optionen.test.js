'use strict';
// The bench's time-base and session options: refused values (before any
// build), the flash file kept between runs, commands sent at a device time,
// the crystal error and the 1PPS with its faults.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { trifft, parseArgs } = require('../lib/bankoptionen');

const { BENCH, skip, bench, rowsOf } = require('./bench_lauf');

const TOP = path.join(__dirname, '../..');

function tmpDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-opt-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('refused values name the option and the accepted form, exit 2, before scripts/bench.sh builds', (t) => {
  const dir = tmpDir(t);
  const cases = [
    [['--seed', '-1'], /--seed takes a whole number 0\.\.4294967295, not '-1'/],
    [['--seed', '4294967296'], /--seed takes a whole number/],
    [['--xtal-ppm', '20ppm'], /--xtal-ppm takes parts per million, e\.g\. --xtal-ppm 20 or -15\.5, not '20ppm'/],
    [['--xtal-ppm', '-1000.5'], /--xtal-ppm: -1000\.5 is beyond the -1000\.\.1000 ppm/],
    [['--pps=-3'], /--pps takes --pps or --pps=JITTER_NS/],
    [['--pps-miss', '5'], /--pps-miss needs --pps/],
    [['--pps', '--pps-miss', '0'], /--pps-miss: the 1PPS has its first pulse at 1 s, not 0/],
    [['--pps', '--pps-miss', '9-3'], /--pps-miss: the end 3 must not come before the start 9/],
    [['--pps', '--pps-extra', '150%'], /--pps-extra: '150%' is not a share above 0% and up to 100%/],
    [['--pps', '--pps-extra', 'often'], /--pps-extra takes S, S1-S2 or P% \(e\.g\. 12, 12-14 or 5%\), not 'often'/],
    [['--send', '*IDN?'], /--send takes 'CMD@S' \(a command line and its time in seconds\), e\.g\. --send '\*IDN\?@3'/],
    [['--send', '@3'], /--send: '@3' has no command before the @/],
    [['--send', 'FORM:DIG 4\t@3'], /printable ASCII/],
    [['--time', '2', '--send', '*RST@2.5'], /--send: '\*RST' at 2\.5 s comes after the end of the run \(--time 2\)/],
    [['--flash'], /--flash needs a value/],
    [['--exact=1'], /--exact takes no value, not '1'/],
    [['--freq2', '1k', '--delay2', '-3u'], /--delay2: '-3u' is not a time of 0 s or more \(forms: 0\.001, 250n, 10u, 1\.5m, 2e-6\)/],
    [['--delay2', '10u'], /--delay2 needs --freq2/],
    [['--freq2', '1k', '--duty2', '0'], /--duty2 must lie between 0 and 1, e\.g\. --duty2 0\.3/],
  ];
  for (const [args, msg] of cases) {
    const r = spawnSync(process.execPath, [BENCH, '--check-args', ...args], { encoding: 'utf8' });
    assert.equal(r.status, 2, `${args.join(' ')}: exit status\n${r.stderr}`);
    assert.match(r.stderr, msg, args.join(' '));
  }
  // scripts/bench.sh stops there: no build step runs (a clean build folder of its own would be built)
  const r = spawnSync('bash', [path.join(TOP, 'scripts/bench.sh'), '--pps=x'], {
    encoding: 'utf8',
    env: { ...process.env, FW_ELF: '' },
    cwd: dir,
  });
  assert.equal(r.status, 2, r.stderr);
  assert.match(r.stderr, /--pps takes/);
  assert.doesNotMatch(r.stderr, /^build:/m, 'nothing built');
});

test('1PPS fault windows: single seconds, ranges and shares drawn from the seed, the same in any order', () => {
  const o = parseArgs(['--pps', '--pps-miss', '7', '--pps-miss', '20-22', '--pps-extra', '10%'], {});
  const miss = (k) => trifft(o.ppsMiss, k, 1, 1);
  assert.deepEqual([6, 7, 8, 19, 20, 21, 22, 23].map(miss), [false, true, false, false, true, true, true, false]);
  const extra = (k, seed) => trifft(o.ppsExtra, k, seed, 2);
  const n = 20000;
  let hits = 0;
  for (let k = 1; k <= n; k++) hits += extra(k, 1);
  // 10 % of 20000: 2000, binomial sigma 42
  assert.ok(hits > 1830 && hits < 2170, `extra pulses in ${hits} of ${n} seconds`);
  // counter-based: second k's draw does not depend on the draws before it; another seed differs
  const vorwaerts = [];
  for (let k = 1; k <= 200; k++) vorwaerts.push(extra(k, 1));
  const rueckwaerts = [];
  for (let k = 200; k >= 1; k--) rueckwaerts.unshift(extra(k, 1));
  assert.deepEqual(rueckwaerts, vorwaerts);
  const anders = [];
  for (let k = 1; k <= 200; k++) anders.push(extra(k, 2));
  assert.notDeepEqual(anders, vorwaerts);
});

// the serial rows after `--plain`, with sent lines marked
const zeilen = (out) => out.split('\n').filter((l) => / s  (serial|send) /.test(l)).map((l) => l.replace(/^ +[0-9.]+ s  /, ''));

test('--flash: a new file starts blank, settings saved by command are there in the next run, a damaged or short file is refused', { skip }, (t) => {
  const dir = tmpDir(t);
  const datei = path.join(dir, 'zaehler.flash');
  const erst = bench(['--time', '3.2', '--flash', datei, '--send', 'FORM:DIG?@2.4', '--send', 'FORM:DIG 4;*SAV 0@2.6']);
  assert.equal(erst.status, 0, erst.stderr);
  assert.match(erst.stdout.split('\n')[0], /, flash .*zaehler\.flash \(new\),/);
  const z1 = zeilen(erst.stdout);
  // the default digits before, the reply follows the sent line
  assert.equal(z1[z1.indexOf('send    FORM:DIG?') + 1], 'serial  7');
  assert.ok(z1.includes('serial  1.000 kHz'), z1.join('\n'));
  assert.equal(fs.statSync(datei).size, 20 + 8192);

  const zweit = bench(['--time', '2.6', '--flash', datei, '--send', 'FORM:DIG?@2.4']);
  assert.equal(zweit.status, 0, zweit.stderr);
  const z2 = zeilen(zweit.stdout);
  assert.equal(z2[z2.indexOf('send    FORM:DIG?') + 1], 'serial  4');
  assert.deepEqual(rowsOf(zweit.stdout, 'serial').filter((l) => /Hz/.test(l)).slice(0, 2), ['1.000 kHz', '1.000 kHz'], 'results with the saved digits from the first one');

  const gut = fs.readFileSync(datei);
  const faelle = [
    ['kurz.flash', gut.subarray(0, gut.length - 1), /is short: 8211 bytes instead of 8212/],
    ['kaputt.flash', Buffer.from(gut).fill(0x00, 100, 101), /is damaged \(its checksum does not match/],
    ['fremd.flash', Buffer.from('hello\n'), /is no flash file of the bench/],
  ];
  for (const [name, inhalt, msg] of faelle) {
    const f = path.join(dir, name);
    fs.writeFileSync(f, inhalt);
    const r = spawnSync(process.execPath, [BENCH, '--check-args', '--flash', f], { encoding: 'utf8' });
    assert.equal(r.status, 2, name);
    assert.match(r.stderr, msg, name);
    assert.match(r.stderr, /remove it to start with blank settings/);
    assert.deepEqual(fs.readFileSync(f), inhalt, `${name} left as it was`);
  }
});

test('--xtal-ppm with --pps: the results show the crystal error until the 1PPS locks, then the 20x4 panel the correction; an extra pulse is rejected', { skip }, () => {
  const r = bench(['--width', '20', '--time', '10.2', '--xtal-ppm', '20', '--pps', '--pps-extra', '4', '--send', 'ROSC:PPS:REJ?@10']);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout.split('\n')[0], /, crystal \+20 ppm, 1PPS on GPIO3, 1PPS extra pulses at 4\.5 s,/);
  const werte = rowsOf(r.stdout, 'serial').map((l) => l.trimEnd());
  // a crystal 20 ppm fast makes 1 kHz read 999.98 Hz (to the last of 7 digits)
  const erst = /^([0-9.]+) Hz$/.exec(werte[0]);
  assert.ok(erst && Math.abs(Number(erst[1]) - 1000 / (1 + 20e-6)) <= 1.5e-4, werte.join('\n'));
  const antwort = werte.indexOf('1');
  assert.ok(antwort > 0, `one pulse rejected:\n${werte.join('\n')}`);
  assert.equal(werte[antwort - 1], '1.000000 kHz', 'corrected once locked');
  const bild = rowsOf(r.stdout, 'display').pop();
  const m = /\|Korr\. \+([0-9.]+) ppb *\| \|1PPS fest +n=[0-9]+ *\|$/.exec(bild);
  assert.ok(m, bild);
  const ppb = Number(m[1]);
  assert.ok(ppb > 19990 && ppb < 20010, `correction ${ppb} ppb`);
});
