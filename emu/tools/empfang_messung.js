'use strict';
// Measurement script (not a test): commands while something holds the main
// loop up, on the real image, in exact emulated cycles.
//   node emu/tools/empfang_messung.js [--flood-seconds N] [--teile latenz,flut]
//   (FW_ELF selects the image)
//
// 1. Reply latency of *OPC?: from the end of the stop bit of the line's LF to
//    the start bit of the reply's first byte. 1 kHz input, 16x2 display
//    showing the values, the result stream off so that the line is free;
//    half the queries at phases spread over gates, half ending 0 to 3 ms
//    after a gate's end, when the result is written to the display. Three
//    cases: a working display; a display whose busy flag never clears (from
//    power-on); a settings save that erases a sector, the query sent 0 to
//    45 ms after the *SAV 0 line.
// 2. Lines lost in a flood at full baud: *OPC? back to back for N device
//    seconds (default 10) with three *SAV 0 among them, each erasing a sector;
//    stream on. Lost = lines sent without their reply; the count -363 gives.
const { einschalten } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');
const { Messblock } = require('./messblock');

const BEREICH = 0x1fe000; // the two settings sectors
const SATZ = 128;

// Every erased record slot made unusable: the next save erases a sector.
function sektorenFuellen(b) {
  const a = b.flash.array;
  for (let o = BEREICH; o < BEREICH + 8192; o += SATZ) {
    if (a.subarray(o, o + SATZ).every((x) => x === 0xff)) a.fill(0, o, o + SATZ);
  }
}

// Latency of one query in ms.
function latenz(d, t, text = '*OPC?') {
  const item = t.senden(text);
  const b = d.b;
  if (!b.runUntil(() => item.endCycle !== null && b.uart0.current !== null, { maxCycles: 2e9 })) {
    throw new Error(`no reply to ${text}`);
  }
  const cyc = b.uart0.current.startCycle - item.endCycle;
  t.warten(1, { maxMs: 100 });
  return cyc / d.clk * 1e3;
}

// Queries at phases over gates and right at the ends of gates.
function abfragen(d, t, n) {
  const b = d.b;
  const messzeit = b.read32('F1_messzeit');
  const ms = [];
  for (let i = 0; i < n; i++) {
    d.bis(d.s + 0.0213 * (1 + (i % 7)));
    ms.push(latenz(d, t));
  }
  for (let i = 0; i < n; i++) {
    // the line (six characters, 0.52 ms, and the receive timeout) ends 0-3 ms after the gate
    if (!b.runUntil(() => b.read32('F1_mess_dauer') >= messzeit - 1, { maxCycles: 2e8 })) throw new Error('no gate end');
    d.bis(d.s + 0.00015 * i);
    ms.push(latenz(d, t));
  }
  return ms;
}

function statistik(ms) {
  const s = [...ms].sort((x, y) => x - y);
  return { n: s.length, median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
}

function latenzen() {
  const out = {};
  // working display
  {
    const d = einschalten({ freq: 1000 });
    const t = new Terminal(d.b);
    d.bis(2.1);
    if (t.frage('STR OFF;*OPC?') !== '1') throw new Error('no reply');
    out.arbeitend = statistik(abfragen(d, t, 20));
  }
  // display with its busy flag stuck from power-on
  {
    const d = einschalten({ freq: 1000, lcd: { stuckBusy: true } });
    const t = new Terminal(d.b);
    d.bis(2.3);
    if (t.frage('STR OFF;*OPC?', { maxMs: 2000 }) !== '1') throw new Error('no reply');
    out.haengend = statistik(abfragen(d, t, 10));
  }
  // during a save with a sector erase
  {
    const d = einschalten({ freq: 1000 });
    const t = new Terminal(d.b);
    d.bis(2.1);
    if (t.frage('STR OFF;*OPC?') !== '1') throw new Error('no reply');
    const ms = [];
    const loeschungen = d.b.flash.ops.filter((o) => o.kind === 'erase').length;
    for (let i = 0; i < 10; i++) {
      d.bis(d.s + 0.05);
      sektorenFuellen(d.b);
      const sav = t.senden('*SAV 0');
      if (!d.b.runUntil(() => sav.endCycle !== null, { maxCycles: 1e8 })) throw new Error('*SAV 0 not sent');
      d.bis(d.s + 0.005 * i);
      ms.push(latenz(d, t));
    }
    const n = d.b.flash.ops.filter((o) => o.kind === 'erase').length - loeschungen;
    if (n !== 10) throw new Error(`${n} sector erases for 10 saves`);
    out.sichern = statistik(ms);
  }
  return out;
}

function flut(sekunden) {
  const d = einschalten({ freq: 1000 });
  const t = new Terminal(d.b);
  d.bis(2.1);
  const block = '*OPC?\n'.repeat(50);
  const byteZeit = 10 / 115200;
  const bloecke = Math.ceil(sekunden / (block.length * byteZeit));
  const saves = [Math.floor(bloecke / 4), Math.floor(bloecke / 2), Math.floor((3 * bloecke) / 4)];
  const a0 = t.antworten().length;
  const loeschungen = d.b.flash.ops.filter((o) => o.kind === 'erase').length;
  const start = d.s;
  let gesendet = 0;
  let zeilen = 0;
  let letztes = null;
  while (gesendet < bloecke || (letztes && letztes.endCycle === null)) {
    while (gesendet < bloecke && gesendet * block.length * byteZeit < d.s - start + 0.1) {
      if (saves.includes(gesendet)) {
        sektorenFuellen(d.b); // the saves lie seconds apart: the one before is done
        t.u.send('*SAV 0\n');
      }
      letztes = t.u.send(block);
      zeilen += 50;
      gesendet++;
    }
    d.bis(d.s + 0.02);
  }
  d.bis(d.s + 0.05);
  const antworten = t.antworten().slice(a0).filter((x) => x.text === '1').length;
  const fehler = t.frage('SYST:ERR?');
  const m = /;(\d+) lines? lost/.exec(fehler);
  const erase = d.b.flash.ops.filter((o) => o.kind === 'erase').length - loeschungen;
  return { sekunden: d.s - start, zeilen, antworten, verloren: zeilen - antworten, gemeldet: m ? Number(m[1]) : 0, fehler, erase };
}

function main() {
  const i = process.argv.indexOf('--flood-seconds');
  const sekunden = i > 0 ? Number(process.argv[i + 1]) : 10;
  const j = process.argv.indexOf('--teile');
  const teile = j > 0 ? process.argv[j + 1].split(',') : ['latenz', 'flut'];
  const blk = new Messblock('empfang');
  const f = (x) => x.toFixed(3);
  if (teile.includes('latenz')) {
    const l = latenzen();
    console.log('reply latency of *OPC?, end of the LF to the start bit of the reply (150 MHz, 1 kHz, stream off):');
    for (const [name, text] of [
      ['arbeitend', 'working display'],
      ['haengend', 'display busy flag stuck'],
      ['sichern', 'during a save with a sector erase (query 0-45 ms after *SAV 0)'],
    ]) {
      const s = l[name];
      console.log(`  ${text}: median ${f(s.median)} ms, worst ${f(s.max)} ms (${s.n} queries)`);
      const ziel = name === 'sichern' ? '' : `≤ 10 ms: ${s.max <= 10 ? 'PASS' : 'MISS'}`;
      if (ziel) console.log(`GOAL reply within 10 ms, ${text}: ${s.max <= 10 ? 'PASS' : 'MISS'} (worst ${f(s.max)} ms)`);
      blk.row(`reply latency, ${text}: median / worst`, `${f(s.median)} / ${f(s.max)} ms (${s.n} queries)`, ziel);
    }
  }
  if (teile.includes('flut')) {
    const r = flut(sekunden);
    console.log(`flood of *OPC? at 115200 baud for ${r.sekunden.toFixed(1)} s with three *SAV 0 (${r.erase} sector erases):`);
    console.log(`  ${r.zeilen} lines, ${r.antworten} answered, ${r.verloren} lost; SYST:ERR? ${r.fehler}`);
    console.log(`GOAL no line lost: ${r.verloren === 0 ? 'PASS' : 'MISS'} (${r.verloren})`);
    blk.row(
      `lines lost in a ${r.sekunden.toFixed(0)} s flood at full baud with three saves (${r.erase} sector erases)`,
      `${r.verloren} of ${r.zeilen}${r.gemeldet ? ` (-363 says ${r.gemeldet})` : ''}`,
      `0: ${r.verloren === 0 ? 'PASS' : 'MISS'}`,
    );
  }
  blk.note('rp2040js charges no cycles for exception entry and return (about 15 each on silicon).');
  blk.write();
}

main();
