'use strict';
// The exchanges README.md and docs/commands.md show are what the real image
// answers: every `> line` is sent to the emulated board (1 kHz on F1), a
// following `< reply` must be the next reply line, a line without one must
// get no reply. Each row's example starts from the build settings with an
// empty error queue (*RST;*CLS before it), and the stream is turned off before
// each line, as the commands page tells a program that reads replies (results
// in exponent form look like them). The time base examples need a 1PPS or
// another input and are left to the time base tests.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { einschalten, FW_ELF } = require('../lib/geraet');
const { Terminal } = require('../lib/terminal');

const skip = fs.existsSync(FW_ELF) ? false : 'firmware image not built (scripts/build.sh)';
const WURZEL = path.join(__dirname, '../..');

// [{ wo, senden, antwort (null: none) }] of `> ...` / `< ...` items in that order
function austausch(wo, teile) {
  const out = [];
  for (let i = 0; i < teile.length; i++) {
    if (teile[i][0] !== '>') continue;
    const naechstes = teile[i + 1];
    out.push({ wo, senden: teile[i][1], antwort: naechstes && naechstes[0] === '<' ? naechstes[1] : null, neu: out.length === 0 });
  }
  return out;
}

function beispiele() {
  const readme = fs.readFileSync(path.join(WURZEL, 'README.md'), 'utf8');
  const block = /```\n(> \*IDN\?\n[\s\S]*?)```/.exec(readme);
  assert.ok(block, 'README.md: the block of the first commands');
  const liste = austausch(
    'README.md',
    block[1].trim().split('\n').map((z) => [z[0], z.slice(2)]),
  );
  let abschnitt = '';
  for (const zeile of fs.readFileSync(path.join(WURZEL, 'docs/commands.md'), 'utf8').split('\n')) {
    if (zeile.startsWith('## ')) abschnitt = zeile.slice(3);
    if (!zeile.startsWith('| `') || abschnitt === 'Time base') continue;
    const zellen = zeile.split(' | ');
    const teile = [...zellen[zellen.length - 1].matchAll(/`([<>]) ([^`]*)`/g)].map((m) => [m[1], m[2]]);
    liste.push(...austausch(`docs/commands.md, ${zellen[0].slice(2)}`, teile));
  }
  return liste;
}

test('every example exchange of README.md and docs/commands.md is the board\'s', { skip }, () => {
  const liste = beispiele();
  assert.ok(liste.length >= 25, `${liste.length} exchanges found: has the table's form changed?`);
  const d = einschalten({ freq: 1000, skipIdle: true });
  const t = new Terminal(d.b);
  d.bis(2.5);
  const falsch = [];
  for (const { wo, senden, antwort, neu: zeileNeu } of liste) {
    t.senden(zeileNeu ? '*RST;*CLS;STR OFF' : 'STR OFF');
    d.bis(d.s + 0.05);
    const vorher = t.antworten().length;
    t.senden(senden);
    // READ? and MEAS? wait for the next result, at most a gate
    const neu = t.warten(1, { maxMs: antwort === null ? 400 : 1500 });
    const bekommen = neu.length ? neu[0].text : null;
    if (bekommen !== antwort) falsch.push(`${wo}: ${senden} -> ${JSON.stringify(bekommen)}, documented ${JSON.stringify(antwort)}`);
    assert.equal(t.antworten().length, vorher + (bekommen === null ? 0 : 1), 'one reply at most');
  }
  assert.deepEqual(falsch, []);
});
