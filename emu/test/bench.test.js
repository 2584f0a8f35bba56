'use strict';
// scripts/bench.sh's runner: plain mode past the start phase, refused options
// and warnings, the image's own display width, Ctrl-C (bench-panel.test.js:
// the panel and signal faults).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawn } = require('child_process');
const { parseElf } = require('../lib/elf');

const { ELF, BENCH, skip, bench, rowsOf } = require('./bench_lauf');

test('bench --plain: splash, serial lines, then F and P values on the 16x2 screen', { skip }, () => {
  const out = execFileSync(process.execPath, [BENCH, '--time', '2.25', '--plain'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...process.env, FW_ELF: ELF },
    timeout: 600e3,
  });
  assert.doesNotMatch(out, /\x1b/, 'no terminal control sequences');
  const rows = out.split('\n');
  const display = rows.filter((l) => /^ +[0-9.]+ s  display /.test(l));
  const serial = rowsOf(out, 'serial');
  // the blank screen before the first write is no display change
  assert.match(display[0], /\|Ravo Varek-Tolum\| \|V1.0x 2022-05-14\|$/, `first display line:\n${out}`);
  const values = display.findIndex((l) => l.endsWith('|F = 1.000000 kHz| |P = 1.000000 ms |'));
  assert.ok(values > 0, `values after the splash:\n${out}`);
  assert.equal(values, display.length - 1, 'the values are the last display change');
  // every result spans whole periods of the input, the first one too
  assert.ok(serial.length >= 5, `serial lines: ${serial.length}`);
  assert.deepEqual(serial, Array(serial.length).fill('1.000000 kHz'));
  assert.match(out, /\|F = 1\.000000 kHz\|\n +\|P = 1\.000000 ms \|\n/, 'final screen');
  // the summary gives the average speed, of the start phase and after it
  assert.match(
    out,
    /\nspeed: [0-9.]+x real time, [0-9.]+ M cycles\/s; start phase [0-9.]+x real time, [0-9.]+ M cycles\/s, after it [0-9.]+x real time/,
  );
});

test('refused options: the message says why and what is accepted', { skip }, () => {
  const cases = [
    [['--time', '0'], /--time: must be positive, not 0/],
    [['--time', '-2'], /--time: '-2' must be positive/],
    [['--freq', '-5'], /--freq: '-5' must be positive/],
    [['--freq', '12,5k'], /'12,5k' is not a number \(forms: 1000, 12\.5k, 1M, 2\.5e3\)/],
    [['--gap', '3'], /--gap takes LENGTH@S in seconds, e.g\. 12@3/],
    [['--sweep', '5k@3-2'], /the end 2 s must come after the start 3 s/],
    // above clk_sys/2 the source cannot play the signal at all
    [['--freq', '80M'], /F1 80 MHz: its shortest phase is 0\.94 cycles at clk_sys 150 MHz; the emulated source places edges on whole cycles/],
    [['--freq', '1M', '--duty', '0.004'], /phase is 0\.60 cycles/],
    [['--freq2', '80M'], /F2 80 MHz: its shortest phase is 0\.94 cycles at clk_sys 150 MHz/],
  ];
  for (const [args, msg] of cases) {
    const r = bench(['--plain', ...args]);
    assert.equal(r.status, 2, `${args.join(' ')}: exit status`);
    assert.match(r.stderr, msg, args.join(' '));
  }
});

test('inputs the counter cannot measure are warned about, with what it will show', { skip }, () => {
  const cases = [
    [['--freq', '25M'], /F1 25 MHz has phases of 3\.00 cycles at clk_sys 150 MHz, shorter than the 4 cycles \(26\.7 ns\)/],
    [['--freq', '1M', '--duty', '0.02'], /F1 1 MHz at duty 0\.02 has phases of 3\.00 cycles/],
    [['--strap', '15=low', '--freq', '40M'], /F1 40 MHz has phases of 3\.75 cycles at clk_sys 300 MHz, shorter than the 4 cycles \(13\.3 ns\)/],
    [['--freq', '1k', '--step', '30M@5'], /F1 30 MHz has phases of 2\.50 cycles/],
  ];
  for (const [args, msg] of cases) {
    const r = bench(['--plain', '--time', '0.005', ...args]);
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stderr, msg, args.join(' '));
    assert.match(r.stderr, /The counter misses edges and shows less than the input/);
  }
  const ok = bench(['--plain', '--time', '0.005', '--freq', '18.75M']);
  assert.doesNotMatch(ok.stderr, /warning/, '18.75 MHz at 150 MHz is measured');
});

test('--width defaults to the width the image was built for', { skip }, (t) => {
  // a copy of the image whose lcd_breite starts at 20
  const buf = fs.readFileSync(ELF);
  const elf = parseElf(buf);
  const sym = elf.symbols.get('lcd_breite');
  const data = elf.sections.find((s) => s.name === '.data');
  assert.equal(buf[data.offset + sym.value - data.addr], 16);
  buf[data.offset + sym.value - data.addr] = 20;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-breit-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const breit = path.join(dir, 'breit.elf');
  fs.writeFileSync(breit, buf);
  for (const [elfPath, args, title, splash] of [
    [breit, [], '20x4 display', '|  Ravo Varek-Tolum  | |  V1.0x 2022-05-14  | |                    | |                    |'],
    [breit, ['--width', '16'], '16x2 display', '|Ravo Varek-Tolum| |V1.0x 2022-05-14|'],
    [ELF, [], '16x2 display', '|Ravo Varek-Tolum| |V1.0x 2022-05-14|'],
  ]) {
    const r = bench(['--plain', '--time', '0.2', ...args], { elf: elfPath });
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout.split('\n')[0], new RegExp(`, ${title},`));
    assert.equal(rowsOf(r.stdout, 'display')[0], splash);
  }
});

test('Ctrl-C ends the bench with its summary and exit status 130', { skip }, async () => {
  const p = spawn(process.execPath, [BENCH, '--plain'], { env: { ...process.env, FW_ELF: ELF } });
  let out = '';
  let sent = false;
  p.stdout.on('data', (d) => {
    out += d;
    if (!sent && out.includes('Ravo Varek-Tolum')) sent = p.kill('SIGINT');
  });
  const code = await new Promise((resolve) => p.on('close', (c) => resolve(c)));
  assert.equal(code, 130, out);
  assert.match(out, /final display:[\s\S]*\ndevice time [0-9.]+ s, [0-9]+ serial lines/);
});
