'use strict';
// Measurement script (not a test): commands back to back at the full baud
// rate for a minute of device time on the real image, 1 kHz input, 16x2
// display, the result stream on.
//   node emu/tools/befehle_flut.js [--seconds N]      (FW_ELF selects the image)
//
// The host sends, without a pause, blocks of 50 "*OPC?", one "FETC?", one
// "FORM:DIG 7;DIG?" and one "SYST:ERR?" (332 bytes in, 180 bytes of replies:
// the replies fit the line beside the result lines). Checked: every line is
// answered, in order, with the reply it must give, no error is queued, every
// result line is whole and none is missing (one per gate), the core never
// ends in a fault handler, and the stack high-water (painted at init_timer)
// stays within 768 bytes. Exits 1 on a mismatch.
const { einschalten } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const STACK_LO = 0x20041c00;
const STACK_HI = 0x20042000;
const FARBE = 0xa5a5a5a5;
const GATE_S = (333 * 150200) / 150e6;

function main() {
  const i = process.argv.indexOf('--seconds');
  const sekunden = i > 0 ? Number(process.argv[i + 1]) : 60;
  const t0 = Date.now();
  const d = einschalten({ freq: 1000 });
  const sp = d.b.mcu.core.SP >>> 0;
  for (let a = STACK_LO; a < sp - 64; a += 4) d.b.write32(a, FARBE);
  const t = new Terminal(d.b);
  d.bis(2.1);

  const block = `${'*OPC?\n'.repeat(50)}FETC?\nFORM:DIG 7;DIG?\nSYST:ERR?\n`;
  const erwartet = [...Array(50).fill('1'), '1.000000E+3', '7', '0,"No error"'];
  const byteZeit = 10 / 115200;
  const bloecke = Math.ceil(sekunden / (block.length * byteZeit));
  const a0 = t.antworten().length;
  const z0 = t.zeilen().filter((l) => l.ergebnis).length;
  const start = d.s;
  let fehler = 0;
  const melde = (text) => {
    fehler++;
    if (fehler <= 10) console.log(`MISMATCH ${text}`);
  };
  // queued a few blocks ahead, so that the line never pauses
  let gesendet = 0;
  let letztes = null;
  while (gesendet < bloecke || (letztes && letztes.endCycle === null)) {
    while (gesendet < bloecke && gesendet * block.length * byteZeit < d.s - start + 0.1) {
      letztes = t.u.send(block);
      gesendet++;
    }
    d.bis(d.s + 0.02);
    if (d.b.mcu.core.IPSR !== 0 && d.b.mcu.core.IPSR < 16) {
      melde(`core in exception ${d.b.mcu.core.IPSR}`);
      break;
    }
  }
  const ende = d.s;
  t.warten(1, { maxMs: 50 });
  d.bis(d.s + 0.05);

  const antworten = t.antworten().slice(a0).map((x) => x.text);
  const soll = bloecke * erwartet.length;
  if (antworten.length !== soll) melde(`${antworten.length} replies for ${soll} lines`);
  for (let k = 0; k < Math.min(antworten.length, soll); k++) {
    if (antworten[k] !== erwartet[k % erwartet.length]) {
      melde(`reply ${k}: ${JSON.stringify(antworten[k])} instead of ${JSON.stringify(erwartet[k % erwartet.length])}`);
    }
  }
  const erg = t.zeilen().filter((l) => l.ergebnis).slice(z0);
  for (const l of erg) if (l.text !== '1.000000 kHz' || !l.crlf) melde(`result line ${JSON.stringify(l.text)}`);
  const dauer = ende - start;
  const minErg = Math.floor(dauer / GATE_S) - 1;
  if (erg.length < minErg) melde(`${erg.length} result lines in ${dauer.toFixed(1)} s (at least ${minErg})`);
  let abstand = 0;
  for (let k = 1; k < erg.length; k++) abstand = Math.max(abstand, (erg[k].endNs - erg[k - 1].endNs) / 1e9);
  let hw = 0;
  for (let a = STACK_LO; a < STACK_HI; a += 4) {
    if (d.b.read32(a) >>> 0 !== FARBE) {
      hw = STACK_HI - a;
      break;
    }
  }
  if (hw > 768) melde(`stack high-water ${hw} bytes`);
  const wand = (Date.now() - t0) / 1000;
  console.log(`flood of commands at 115200 baud for ${dauer.toFixed(1)} s of device time (150 MHz, 1 kHz, display fitted):`);
  console.log(`  ${gesendet} blocks, ${gesendet * block.length} bytes in, ${gesendet * 53} lines, ${antworten.length} replies, ${d.b.uart0.rxLost} characters lost to overruns`);
  console.log(`  ${erg.length} result lines, longest gap between two ${abstand.toFixed(4)} s (gate ${GATE_S.toFixed(4)} s)`);
  console.log(`  stack high-water ${hw} of 1024 bytes; wall time ${wand.toFixed(0)} s`);
  console.log(`GOAL every line answered, every result line whole, no hang: ${fehler === 0 ? 'PASS' : 'MISS'} (${fehler} mismatches)`);
  process.exitCode = fehler === 0 ? 0 : 1;
}

main();
