'use strict';
// PWM slices nobody watches, computed at the next access (lib/pwmruhe.js),
// against rp2040js's alarm by alarm. A processor spinning in a loop; slice 1
// set up by register pokes as the display's delay loop leaves it, then left
// alone for a while and touched in the ways that wake it (INTR clear, TOP and
// CC writes, the counter, the pin on the PWM function, a clk_sys change by a
// retune is the device test's), sampled at many cycles: counter, INTR and the
// GPIO level of its pins must be the same both ways, and the slice must
// really have slept. The real image with the display from power-on is the
// second test: every serial byte with its cycles, the display and the cycle of
// every pass of the display's delay loop the same.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { Board } = require('../lib/board');
const { PioModel } = require('../lib/pio');
const { SignalSource } = require('../lib/signal');
const { Lcd } = require('../lib/lcd');
const { Asm, makeImage, jumpBoot2 } = require('../lib/thumb');

const FW_ELF = process.env.FW_ELF || path.join(__dirname, '../../build/target/frequenzzaehler.elf');
const PWM = 0x40050000;
const CH1 = (reg) => PWM + 0x14 + reg; // 0 CSR, 4 DIV, 8 CTR, 0xc CC, 0x10 TOP
const INTR = PWM + 0xa4;
const RESETS_CLR = 0x4000c000 + 0x3000;
const GPIO_CTRL = (n) => 0x40014004 + 8 * n;
const GPIO_IN = 0xd0000004;

test('a sleeping PWM slice reads and wakes the same as one run alarm by alarm', () => {
  const run = (ruhe) => {
    const a = new Asm(0x10000100);
    a.label('spin').b('spin');
    const b = new Board({ image: makeImage({ boot2: jumpBoot2(), code: a.build() }), pwmRuhe: ruhe });
    b.boot({ throwOnError: true });
    b.runCycles(100);
    b.write32(RESETS_CLR, 1 << 14); // PWM out of reset
    b.write32(CH1(4), 3 << 4); // divider 3: a count every 3 cycles
    b.write32(CH1(0x10), 150);
    b.write32(CH1(0xc), 40 | (90 << 16));
    b.write32(CH1(0), 1);
    const out = [];
    const pokes = [
      [3000, () => b.write32(INTR, 2)],
      [9000, () => b.write32(CH1(0x10), 70)],
      [15000, () => b.write32(INTR, 2)],
      [16000, () => b.write32(INTR, 2)],
      [17500, () => b.write32(INTR, 2)],
      [21000, () => b.write32(CH1(0xc), 0)],
      [27000, () => b.write32(CH1(8), 33)],
      [33000, () => b.write32(GPIO_CTRL(3), 4)], // B on GPIO3
      [39000, () => b.write32(CH1(0xc), 20 | (120 << 16))],
      [45000, () => b.write32(GPIO_CTRL(3), 5)],
      [51000, () => b.write32(INTR, 2)],
    ];
    let k = 0;
    const t0 = b.cycles;
    for (let i = 0; i < 600; i++) {
      b.runCycles(29 + ((i * 7919) % 157));
      while (k < pokes.length && b.cycles - t0 >= pokes[k][0]) {
        pokes[k++][1]();
        // after a clear: the cycle the next wrap shows
        if (!(b.read32(INTR) & 2)) while (!(b.read32(INTR) & 2)) b.runCycles(1);
        out.push(['wrap', b.cycles]);
      }
      out.push([b.cycles, b.read32(CH1(8)), b.read32(INTR), (b.read32(GPIO_IN) >>> 3) & 1]);
    }
    return { out, stats: b.pwmRuhe && b.pwmRuhe.stats };
  };
  const plain = run(false);
  const ruhe = run(true);
  assert.deepEqual(ruhe.out, plain.out);
  assert.ok(plain.out.some((r) => r[3] === 1) && plain.out.some((r) => r[3] === 0), 'the B level reached GPIO3');
  assert.ok(ruhe.stats.suspends >= 5 && ruhe.stats.replayed > 200, JSON.stringify(ruhe.stats));
});

test('real image with the display: the same serial bytes, cycles and display with sleeping PWM slices', { skip: fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)' }, () => {
  const run = (ruhe) => {
    // without idle skipping: where a skip jumps depends on the next clock
    // alarm, which a sleeping slice takes out of the list, and a skip may take
    // an interrupt up to one main-loop pass late, so two skipping runs can
    // differ by part of a pass for a reason of their own (seen with an image
    // whose main loop met the millisecond tick at another phase)
    const b = new Board({ elf: FW_ELF, skipIdle: false, pwmRuhe: ruhe });
    const pio = new PioModel(b, { lazy: true });
    const lcd = new Lcd(b);
    const clears = []; // cycle of every INTR clear of the display's delay loop (its timing)
    b.addAccessHook(INTR, INTR + 4, (a, w) => w && clears.push(b.cycles));
    b.boot({ throwOnError: true });
    if (!b.runUntilPc('init_timer', { maxCycles: 1e7 })) throw new Error('init_timer not reached');
    new SignalSource(b, pio).square({ freq: 1e5, clk: b.clkSys, from: b.cycles + 1000 });
    b.runMs(2400);
    return { wire: b.uart0.sent.map((e) => [e.byte, e.startCycle, e.endCycle]), lcd: lcd.lines(), clears, cycles: b.cycles, stats: b.pwmRuhe && b.pwmRuhe.stats };
  };
  const plain = run(false);
  const ruhe = run(true);
  assert.ok(plain.wire.length >= 14, `${plain.wire.length} serial bytes`);
  assert.deepEqual(ruhe.wire, plain.wire);
  assert.deepEqual(ruhe.lcd, plain.lcd);
  assert.equal(ruhe.clears.length, plain.clears.length);
  for (let i = 0; i < plain.clears.length; i++) if (ruhe.clears[i] !== plain.clears[i]) assert.fail(`delay loop ${i}: cycle ${ruhe.clears[i]}, alarm by alarm ${plain.clears[i]}`);
  assert.equal(ruhe.cycles, plain.cycles);
  assert.ok(ruhe.stats.replayed > 1e6, JSON.stringify(ruhe.stats));
});
