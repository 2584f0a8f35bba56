'use strict';
// A terminal of `cols` x `rows` for the bench's panel output: text with
// automatic wrap at the last column, LF, CR, and the control sequences the
// bench writes (CSI n F, CSI J, CSI H, CSI 2 J, CSI ? 25 l/h, SGR). Lines that
// scroll off the top are kept (`lines` is scroll-back plus screen); cursor
// moves reach the top of the screen only, as on a real terminal.
class Bildschirm {
  constructor(cols = 80, rows = 24) {
    this.cols = cols;
    this.rows = rows;
    this.lines = [''];
    this.row = 0;
    this.col = 0;
    this.wraps = 0; // times a line ran past the last column
  }
  get top() {
    return Math.max(0, this.lines.length - this.rows);
  }
  _line(r) {
    while (this.lines.length <= r) this.lines.push('');
  }
  _put(ch) {
    if (this.col >= this.cols) {
      this.wraps++;
      this.row++;
      this.col = 0;
      this._line(this.row);
    }
    const l = this.lines[this.row].padEnd(this.col);
    this.lines[this.row] = l.slice(0, this.col) + ch + l.slice(this.col + 1);
    this.col++;
  }
  write(text) {
    const re = /\x1b\[([0-9;?]*)([A-Za-z])|([\s\S])/g;
    for (let m; (m = re.exec(text)); ) {
      if (m[3] !== undefined) {
        if (m[3] === '\n') {
          this.row++;
          this.col = 0;
          this._line(this.row);
        } else if (m[3] === '\r') this.col = 0;
        else this._put(m[3]);
        continue;
      }
      const [arg, cmd] = [m[1], m[2]];
      if (cmd === 'F') {
        this.row = Math.max(this.top, this.row - (Number(arg) || 1));
        this.col = 0;
      } else if (cmd === 'J') {
        if (arg === '2') this.lines.splice(this.top, this.lines.length, ...Array(1).fill(''));
        else {
          this.lines[this.row] = this.lines[this.row].slice(0, this.col);
          this.lines.length = this.row + 1;
        }
      } else if (cmd === 'H') {
        this.row = this.top;
        this.col = 0;
      }
      // SGR (m) and cursor visibility (?25l/h) change nothing on the text
    }
    return this;
  }
  text() {
    return this.lines.map((l) => l.trimEnd()).join('\n');
  }
}

module.exports = { Bildschirm };
