'use strict';
// Block of a measurement tool for a page in docs/. scripts/measure.sh runs the tools with
// MESS_DIR set; a block is written there as NAME.md (a table of figure, value
// and goal) and tools/readme_messwerte.py puts it between the page's lines
// "<!-- messwerte NAME -->" and "<!-- /messwerte NAME -->". Without MESS_DIR
// (a tool run by hand) nothing is written.
const fs = require('fs');
const path = require('path');

// 1234567 -> "1 234 567"
function gruppiert(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
}

class Messblock {
  constructor(name, { header = ['Figure', 'Value', 'Goal'] } = {}) {
    this.name = name;
    this.header = header;
    this.rows = [];
    this.notes = [];
  }
  row(...cells) {
    this.rows.push(cells.map((c) => String(c ?? '').replace(/\|/g, '\\|')));
    return this;
  }
  // a line below the table
  note(text) {
    this.notes.push(text);
    return this;
  }
  text() {
    const w = this.header.length;
    const lines = [`| ${this.header.join(' | ')} |`, `|${'---|'.repeat(w)}`];
    for (const r of this.rows) lines.push(`| ${[...r, ...Array(w).fill('')].slice(0, w).join(' | ')} |`);
    return [...lines, ...(this.notes.length ? ['', ...this.notes] : [])].join('\n') + '\n';
  }
  write() {
    const dir = process.env.MESS_DIR;
    if (dir) fs.writeFileSync(path.join(dir, `${this.name}.md`), this.text());
  }
}

module.exports = { Messblock, gruppiert };
