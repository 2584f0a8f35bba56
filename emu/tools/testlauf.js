'use strict';
// Runs the emulated-board tests, one `node --test` process per file, at most
// --jobs at a time (default: one per core; scripts/test.sh passes its own
// number). The files that took longest last time start first
// (build/emu-testdauer.json), so that no long file starts at the end while
// the other processes sit idle; a fresh clone takes the durations of
// emu/test/laufzeiten.json (scripts/measure.sh tests refreshes it). Prints
// one line per file as it ends, the full output of a failed file, and a
// summary; exits 1 if any file failed.
//   node emu/tools/testlauf.js [--jobs N] [FILE ...]
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');

const EMU = path.join(__dirname, '..');
const DAUER = path.join(EMU, '../build/emu-testdauer.json');
const VORGABE = path.join(EMU, 'test/laufzeiten.json');

function cores() {
  return typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
}

function main(argv) {
  let jobs = 0;
  const files = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--jobs') jobs = Number(argv[++i]);
    else files.push(path.resolve(argv[i]));
  }
  if (!(jobs >= 1)) jobs = cores();
  if (!files.length) {
    const dir = path.join(EMU, 'test');
    for (const f of fs.readdirSync(dir).sort()) if (f.endsWith('.test.js')) files.push(path.join(dir, f));
  }
  const read = (f) => {
    try {
      return JSON.parse(fs.readFileSync(f, 'utf8'));
    } catch {
      return {}; // no durations yet
    }
  };
  const last = { ...read(VORGABE), ...read(DAUER) };
  const key = (f) => path.relative(EMU, f);
  // unknown files first (they may be long), then the longest
  const queue = [...files].sort((a, b) => (last[key(b)] ?? Infinity) - (last[key(a)] ?? Infinity));
  const t0 = Date.now();
  const dauer = { ...last };
  const failed = [];
  let passedTests = 0;
  let failedTests = 0;
  let running = 0;
  console.log(`emu tests: ${files.length} files, ${jobs} at a time (${cores()} cores)`);
  return new Promise((resolve) => {
    const next = () => {
      while (running < jobs && queue.length) {
        const f = queue.shift();
        running++;
        const start = Date.now();
        const p = spawn(process.execPath, ['--test', f], { cwd: EMU, stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        p.stdout.on('data', (d) => (out += d));
        p.stderr.on('data', (d) => (out += d));
        p.on('close', (code, sig) => {
          running--;
          const s = (Date.now() - start) / 1000;
          dauer[key(f)] = s;
          const tests = /^# tests (\d+)/m.exec(out);
          const pass = /^# pass (\d+)/m.exec(out);
          const fail = /^# fail (\d+)/m.exec(out);
          passedTests += pass ? Number(pass[1]) : 0;
          // a file that died without its summary counts as one failed test
          failedTests += fail ? Number(fail[1]) : code === 0 ? 0 : 1;
          const skipped = /^# skipped (\d+)/m.exec(out);
          const note = `${tests ? tests[1] : '?'} tests${skipped && skipped[1] !== '0' ? `, ${skipped[1]} skipped` : ''}`;
          if (code === 0) console.log(`ok   ${key(f)}  ${s.toFixed(1)} s, ${note}`);
          else {
            failed.push(key(f));
            console.log(`FAIL ${key(f)}  ${s.toFixed(1)} s (exit ${code ?? sig})\n${out}`);
          }
          if (queue.length) next();
          else if (running === 0) {
            const wall = (Date.now() - t0) / 1000;
            const cpu = Object.entries(dauer).filter(([k]) => files.some((f) => key(f) === k));
            const sum = cpu.reduce((a, [, v]) => a + v, 0);
            fs.mkdirSync(path.dirname(DAUER), { recursive: true });
            fs.writeFileSync(DAUER, JSON.stringify(dauer, null, 1) + '\n');
            console.log(
              `emu tests: ${files.length - failed.length} of ${files.length} files passed, ` +
                `${wall.toFixed(1)} s wall, ${sum.toFixed(0)} s summed over the files, ${jobs} at a time`,
            );
            if (failed.length) console.log(`failed: ${failed.join(', ')}`);
            console.log(`emu: ${passedTests} passed, ${failedTests} failed`);
            resolve(failed.length ? 1 : 0);
          }
        });
      }
    };
    next();
  });
}

main(process.argv.slice(2)).then((rc) => process.exit(rc));
