'use strict';
// A USB host on the emulated board's USB port, as strict as a Linux host
// with its cdc_acm driver. It talks to the controller model (lib/usb.js)
// token by token, in device time.
//
// Enumeration, in the order Linux uses: 100 ms after the pull-up appears a
// bus reset; GET_DESCRIPTOR(device) with wLength 64 at address 0; a second
// reset; SET_ADDRESS; the device descriptor (18 bytes), the device
// qualifier (a full-speed device must STALL it), the configuration (9 bytes,
// then wTotalLength), the string descriptors (languages, product,
// manufacturer, serial number, wLength 255), SET_CONFIGURATION, and the CDC
// driver's SET_LINE_CODING (9600 8N1). Every field a host checks is
// checked, and any fault ends the run with an Error naming it: descriptor
// lengths and types, bMaxPacketSize0, the interfaces and endpoints against
// their counts, endpoint sizes, the interface association and the CDC
// header, call management, ACM and union descriptors of the function,
// string lengths, more data than wLength, data toggles, babble.
//
// The port: oeffnen() sends SET_CONTROL_LINE_STATE(DTR | RTS) and
// SET_LINE_CODING (115200 8N1) and starts reading; schliessen() drops DTR
// and stops. Reading polls bulk IN after the device arms it; packets are
// gathered as Linux's read URBs do (128 bytes: a URB completes at a short
// packet or when full), and only a completed URB reaches `empfangen`.
// `lesen = false` stops the polling (a program that stops reading), as a
// full tty buffer does. schreiben() sends bytes in packets of 64, waiting
// on NAK as long as it takes.
//
// steuerung(setup, daten, fertig) runs one control transfer of the caller's
// making (malformed ones too) and reports 'ok' with the data, or 'stall' /
// 'timeout' with the stage. abstecken(), anstecken(), suspendieren(),
// aufwecken() and busReset() drive the bus.
//
// Not modelled: bus errors and retries, frame timing beyond a bus time per
// transaction, several devices, hubs, remote wake-up.

const STEUER_TIMEOUT_US = 5e6; // Linux USB_CTRL_GET_TIMEOUT
const URB = 128; // cdc_acm read URB: two packets

function setupPaket(typ, anfrage, wert, index, laenge) {
  const b = Buffer.alloc(8);
  b[0] = typ;
  b[1] = anfrage;
  b.writeUInt16LE(wert, 2);
  b.writeUInt16LE(index, 4);
  b.writeUInt16LE(laenge, 6);
  return b;
}

class UsbHost {
  constructor(board, opts = {}) {
    this.b = board;
    this.usb = board.usb;
    if (!this.usb) throw new Error('board has no USB controller model');
    this.usb.host = this;
    this.adresse = opts.adresse ?? 7;
    // 'cdc': the device must be a CDC-ACM function (cdc_acm binds it and sets
    // the line coding); 'alle': any device, enumerated and configured only
    this.treiber = opts.treiber ?? 'cdc';
    this.mps0 = 8; // until the device descriptor says otherwise
    this.angesteckt = false;
    this.enumeriert = false;
    this.offen = false;
    this.lesen = true;
    this.empfangen = Buffer.alloc(0);
    this.beschreibung = null; // what enumeration found
    this.protokoll = []; // control requests as sent: { t (us), setup (hex), status }
    this._lauscher = [];
    this._warten = new Map(); // "ep,out" -> function to call when the device arms it
    this._urb = [];
    this._urbLaenge = 0;
    this._toggle = { in: 0, out: 0 };
    this._sende = [];
    this._sendetLaeuft = false;
    this._liestLaeuft = false;
    this._gen = 0; // bumped by unplug, reset and re-enumeration: old sequences stop
    this.aufzaehlZeitUs = null;
    this._beiVerbindung = null;
  }

  // ---- bus ----

  // every sequence running on the bus ends (unplug, reset, suspend)
  _abbrechen() {
    this._gen++;
    this._warten.clear();
    this._liestLaeuft = false;
    this._sendetLaeuft = false;
    this._urb = [];
    this._urbLaenge = 0;
  }
  anstecken() {
    this.angesteckt = true;
    this._abbrechen();
    if (this.usb.verbunden) this._verbindung(true);
  }
  abstecken() {
    this.angesteckt = false;
    this.enumeriert = false;
    this.offen = false;
    this._abbrechen();
    this.usb.busRuht();
  }
  suspendieren() {
    this._abbrechen();
    this.schlaeft = true;
    this.usb.busRuht();
  }
  // Resume signalling (20 ms), then traffic as before.
  aufwecken(fertig) {
    const g = this._gen;
    this.usb.resume();
    this._nachUs(20000, () => {
      if (g !== this._gen) return;
      this.schlaeft = false;
      this._lesenStarten();
      this._sendenStarten();
      if (fertig) fertig();
    });
  }

  // the controller reports the pull-up on a running device
  _verbindung(an) {
    if (!an) {
      this.enumeriert = false;
      this.offen = false;
      this._abbrechen();
      return;
    }
    if (!this.angesteckt) return;
    this._starte(this._aufzaehlen(), () => {});
  }

  // the device has armed a buffer: a token waiting on NAK goes again
  _bereit(ep, out) {
    const k = `${ep},${out ? 1 : 0}`;
    const f = this._warten.get(k);
    if (f) {
      this._warten.delete(k);
      this._nachUs(1, f);
    }
  }

  // ---- sequencing (generators yield a request, the answer comes back) ----

  _nachUs(us, fn) {
    return this.b.after(Math.max(1, Math.ceil(us * 1e-6 * this.b.clkSys)), fn);
  }
  static busZeitUs(n) {
    return 3 + 0.75 * n; // a packet of n bytes with token and handshake at 12 Mbit/s
  }
  _starte(gen, fertig) {
    const g = this._gen;
    const schritt = (wert) => {
      if (g !== this._gen) return; // unplugged or reset meanwhile
      const r = gen.next(wert);
      if (r.done) {
        if (fertig) fertig(r.value);
        return;
      }
      this._ausfuehren(r.value, schritt);
    };
    schritt();
  }
  _ausfuehren(a, weiter) {
    if (a.warten !== undefined) {
      this._nachUs(a.warten, () => weiter());
      return;
    }
    const usb = this.usb;
    const bis = a.timeoutUs === undefined ? Infinity : this.b.timeUs + a.timeoutUs;
    const versuch = () => {
      let r;
      if (a.token === 'setup') r = usb.setup(a.addr, a.daten);
      else if (a.token === 'in') r = usb.inToken(a.addr, a.ep);
      else r = usb.outToken(a.addr, a.ep, a.daten, a.pid);
      const status = typeof r === 'string' ? r : r.status;
      if (status === 'nak') {
        const k = `${a.ep},${a.token === 'out' ? 1 : 0}`;
        let uhr = null;
        if (bis !== Infinity) {
          uhr = this._nachUs(bis - this.b.timeUs, () => {
            this._warten.delete(k);
            weiter({ status: 'timeout', nak: true });
          });
        }
        this._warten.set(k, () => {
          if (uhr) uhr.cancel();
          versuch();
        });
        return;
      }
      const n = a.token === 'in' && r.data ? r.data.length : a.daten ? a.daten.length : 0;
      this._nachUs(UsbHost.busZeitUs(n), () => weiter(typeof r === 'string' ? { status: r } : r));
    };
    versuch();
  }

  // One control transfer as a generator; returns { status, data, stufe }.
  *_steuerung(addr, setup, datenAus) {
    const typ = setup[0];
    const wLength = setup.readUInt16LE(6);
    const eintrag = { t: Math.round(this.b.timeUs), setup: setup.toString('hex'), status: null };
    this.protokoll.push(eintrag);
    const ende = (e) => {
      eintrag.status = e.status;
      return e;
    };
    let r = yield { token: 'setup', addr, daten: setup };
    if (r.status !== 'ack') return ende({ status: 'timeout', stufe: 'setup' });
    const t = STEUER_TIMEOUT_US;
    let pid = 1;
    if (typ & 0x80 && wLength > 0) {
      const teile = [];
      let n = 0;
      for (;;) {
        r = yield { token: 'in', addr, ep: 0, timeoutUs: t };
        if (r.status !== 'ack') return ende({ status: r.status, stufe: 'daten' });
        if (r.pid !== pid) throw new Error(`host: EP0 IN DATA${r.pid} where DATA${pid} was due (${eintrag.setup})`);
        pid ^= 1;
        if (r.data.length > this.mps0) throw new Error(`host: EP0 babble, ${r.data.length} bytes > ${this.mps0}`);
        teile.push(r.data);
        n += r.data.length;
        if (n > wLength) throw new Error(`host: ${n} bytes for wLength ${wLength} (${eintrag.setup})`);
        if (r.data.length < this.mps0 || n === wLength) break;
      }
      r = yield { token: 'out', addr, ep: 0, daten: Buffer.alloc(0), pid: 1, timeoutUs: t };
      if (r.status !== 'ack') return ende({ status: r.status, stufe: 'status' });
      return ende({ status: 'ok', data: Buffer.concat(teile) });
    }
    const aus = datenAus || Buffer.alloc(0);
    for (let i = 0; i < aus.length; ) {
      const teil = aus.subarray(i, i + this.mps0);
      r = yield { token: 'out', addr, ep: 0, daten: teil, pid, timeoutUs: t };
      if (r.status !== 'ack') return ende({ status: r.status, stufe: 'daten' });
      pid ^= 1;
      i += teil.length;
    }
    r = yield { token: 'in', addr, ep: 0, timeoutUs: t };
    if (r.status !== 'ack') return ende({ status: r.status, stufe: 'status' });
    if (r.data.length !== 0) throw new Error(`host: status stage IN carries ${r.data.length} bytes`);
    if (r.pid !== 1) throw new Error('host: status stage IN with DATA0');
    return ende({ status: 'ok' });
  }

  // A control transfer of the caller's making; fertig({ status, data, stufe }).
  steuerung(setup, datenAus, fertig) {
    this._starte(this._steuerung(this.adresse, setup, datenAus), fertig);
  }
  // Issues a bus reset now (10 ms of SE0); the device forgets its address.
  busReset(fertig) {
    this._abbrechen();
    this.enumeriert = false;
    this.offen = false;
    this._starte(this._reset(), fertig);
  }
  *_reset() {
    this.usb.busReset();
    yield { warten: 10000 }; // reset
    yield { warten: 10000 }; // recovery
  }

  // ---- enumeration ----

  *_pflicht(addr, setup, was, datenAus) {
    const r = yield* this._steuerung(addr, setup, datenAus);
    if (r.status !== 'ok') throw new Error(`host: ${was} failed (${r.status} in the ${r.stufe} stage)`);
    return r.data;
  }

  *_aufzaehlen() {
    const start = this.b.timeUs;
    yield { warten: 100000 }; // debounce after the attach
    yield* this._reset();
    this.mps0 = 64; // Linux reads 64 bytes; a device with a smaller EP0 sends a short first packet
    let d = yield* this._pflicht(0, setupPaket(0x80, 6, 0x0100, 0, 64), 'GET_DESCRIPTOR(device, 64)');
    if (d.length < 8) throw new Error(`host: first device descriptor read gave ${d.length} bytes`);
    if (d[1] !== 1) throw new Error(`host: device descriptor type ${d[1]}`);
    if (![8, 16, 32, 64].includes(d[7])) throw new Error(`host: bMaxPacketSize0 ${d[7]}`);
    const mps0 = d[7];
    yield* this._reset();
    this.mps0 = mps0;
    yield* this._pflicht(0, setupPaket(0x00, 5, this.adresse, 0, 0), 'SET_ADDRESS');
    yield { warten: 2000 }; // set-address recovery
    const a = this.adresse;
    d = yield* this._pflicht(a, setupPaket(0x80, 6, 0x0100, 0, 18), 'GET_DESCRIPTOR(device)');
    const geraet = pruefeGeraet(d, mps0);
    const q = yield* this._steuerung(a, setupPaket(0x80, 6, 0x0600, 0, 10));
    if (q.status !== 'stall') throw new Error(`host: device qualifier answered '${q.status}', a full-speed device must STALL`);
    d = yield* this._pflicht(a, setupPaket(0x80, 6, 0x0200, 0, 9), 'GET_DESCRIPTOR(configuration, 9)');
    if (d.length !== 9 || d[0] !== 9 || d[1] !== 2) throw new Error(`host: configuration header ${d.toString('hex')}`);
    const total = d.readUInt16LE(2);
    d = yield* this._pflicht(a, setupPaket(0x80, 6, 0x0200, 0, total), 'GET_DESCRIPTOR(configuration)');
    if (d.length !== total) throw new Error(`host: configuration ${d.length} bytes of wTotalLength ${total}`);
    const konfig = pruefeKonfiguration(d, geraet, this.treiber === 'cdc');
    d = yield* this._pflicht(a, setupPaket(0x80, 6, 0x0300, 0, 255), 'GET_DESCRIPTOR(string 0)');
    const sprachen = pruefeText(d, true);
    const sprache = sprachen[0];
    const text = {};
    for (const [name, index] of [
      ['produkt', geraet.iProduct],
      ['hersteller', geraet.iManufacturer],
      ['seriennummer', geraet.iSerialNumber],
    ]) {
      if (!index) continue;
      d = yield* this._pflicht(a, setupPaket(0x80, 6, 0x0300 | index, sprache, 255), `string ${index}`);
      text[name] = pruefeText(d, false);
    }
    yield* this._pflicht(a, setupPaket(0x00, 9, konfig.wert, 0, 0), 'SET_CONFIGURATION');
    this._toggle = { in: 0, out: 0 };
    if (this.treiber === 'cdc') {
      const linie = Buffer.from([0x80, 0x25, 0, 0, 0, 0, 8]); // 9600 8N1, as cdc_acm's probe sets it
      yield* this._pflicht(a, setupPaket(0x21, 0x20, 0, konfig.steuerIf, 7), 'SET_LINE_CODING', linie);
    }
    this.beschreibung = { geraet, konfig, text, sprachen };
    this.enumeriert = true;
    this.aufzaehlZeitUs = this.b.timeUs - start;
    if (this._beiVerbindung) this._beiVerbindung();
    return this.beschreibung;
  }

  // fn() once the device has been enumerated (again)
  beiAufzaehlung(fn) {
    this._beiVerbindung = fn;
  }

  // ---- the serial port (tty) ----

  // The program opens the port: DTR and RTS, the line coding, reading.
  oeffnen(fertig, baud = 115200) {
    if (!this.enumeriert) throw new Error('host: the port does not exist (not enumerated)');
    const k = this.beschreibung.konfig;
    const self = this;
    this._starte(
      (function* () {
        yield* self._pflicht(self.adresse, setupPaket(0x21, 0x22, 3, k.steuerIf, 0), 'SET_CONTROL_LINE_STATE');
        const l = Buffer.alloc(7);
        l.writeUInt32LE(baud, 0);
        l[6] = 8;
        yield* self._pflicht(self.adresse, setupPaket(0x21, 0x20, 0, k.steuerIf, 7), 'SET_LINE_CODING', l);
        self.offen = true;
        self._lesenStarten();
        self._sendenStarten();
      })(),
      fertig,
    );
  }
  schliessen(fertig) {
    const k = this.beschreibung.konfig;
    this.offen = false;
    this._warten.delete(`${k.ein & 15},0`);
    this._liestLaeuft = false;
    this._urb = [];
    this._urbLaenge = 0;
    this._starte(this._steuerung(this.adresse, setupPaket(0x21, 0x22, 0, k.steuerIf, 0)), fertig);
  }
  onDaten(fn) {
    this._lauscher.push(fn);
  }
  // Received text so far, taken out.
  nehmen() {
    const t = this.empfangen.toString('latin1');
    this.empfangen = Buffer.alloc(0);
    return t;
  }
  setLesen(an) {
    this.lesen = an;
    if (an) this._lesenStarten();
  }
  schreiben(daten) {
    this._sende.push(Buffer.from(daten));
    this._sendenStarten();
  }

  _urbFertig() {
    const d = Buffer.concat(this._urb);
    this._urb = [];
    this._urbLaenge = 0;
    if (!d.length) return;
    this.empfangen = Buffer.concat([this.empfangen, d]);
    for (const f of this._lauscher) f(d);
  }
  _lesenStarten() {
    if (this._liestLaeuft || !this.offen || !this.lesen || this.schlaeft) return;
    this._liestLaeuft = true;
    const k = this.beschreibung.konfig;
    const self = this;
    this._starte(
      (function* () {
        while (self.offen && self.lesen && !self.schlaeft) {
          const r = yield { token: 'in', addr: self.adresse, ep: k.ein & 15 };
          if (r.status === 'timeout' && !self.usb.verbunden) break; // the device has gone
          if (r.status !== 'ack') throw new Error(`host: bulk IN ${r.status}`);
          if (r.pid !== self._toggle.in) throw new Error(`host: bulk IN DATA${r.pid} where DATA${self._toggle.in} was due`);
          self._toggle.in ^= 1;
          if (r.data.length > k.einGroesse) throw new Error(`host: bulk IN babble, ${r.data.length} bytes`);
          self._urb.push(r.data);
          self._urbLaenge += r.data.length;
          if (r.data.length < k.einGroesse || self._urbLaenge >= URB) self._urbFertig();
        }
        self._liestLaeuft = false;
      })(),
    );
  }
  _sendenStarten() {
    if (this._sendetLaeuft || !this.enumeriert || this.schlaeft || !this._sende.length) return;
    this._sendetLaeuft = true;
    const k = this.beschreibung.konfig;
    const self = this;
    this._starte(
      (function* () {
        while (self._sende.length && !self.schlaeft) {
          const d = self._sende[0];
          const teil = d.subarray(0, k.ausGroesse);
          const r = yield { token: 'out', addr: self.adresse, ep: k.aus, daten: teil, pid: self._toggle.out };
          if (r.status === 'timeout' && !self.usb.verbunden) break; // the device has gone
          if (r.status !== 'ack') throw new Error(`host: bulk OUT ${r.status}`);
          self._toggle.out ^= 1;
          if (teil.length === d.length) self._sende.shift();
          else self._sende[0] = d.subarray(teil.length);
        }
        self._sendetLaeuft = false;
      })(),
    );
  }
}

// ---- descriptor checks -------------------------------------------------------------

function pruefeGeraet(d, mps0) {
  const f = (t) => {
    throw new Error(`host: device descriptor: ${t} (${d.toString('hex')})`);
  };
  if (d.length !== 18 || d[0] !== 18 || d[1] !== 1) f('length or type');
  const bcdUSB = d.readUInt16LE(2);
  if (bcdUSB !== 0x0110 && bcdUSB !== 0x0200) f(`bcdUSB ${bcdUSB.toString(16)}`);
  if (d[7] !== mps0) f('bMaxPacketSize0 changed');
  if (d[17] < 1) f('no configuration');
  const klasse = [d[4], d[5], d[6]];
  const g = {
    bcdUSB,
    klasse,
    idVendor: d.readUInt16LE(8),
    idProduct: d.readUInt16LE(10),
    bcdDevice: d.readUInt16LE(12),
    iManufacturer: d[14],
    iProduct: d[15],
    iSerialNumber: d[16],
    bNumConfigurations: d[17],
  };
  if (klasse.join() !== '239,2,1' && klasse.join() !== '2,0,0' && klasse.join() !== '0,0,0') f(`class ${klasse}`);
  return g;
}

function pruefeKonfiguration(d, geraet, cdc) {
  const f = (t) => {
    throw new Error(`host: configuration: ${t}`);
  };
  const k = { wert: d[5], attribute: d[7], maxPower: d[8], schnittstellen: [], iad: [], cdc: {} };
  const anzahl = d[4];
  if (k.wert === 0) f('bConfigurationValue 0');
  if (!(k.attribute & 0x80)) f('bmAttributes bit 7 must be set');
  if (k.attribute & 0x1f) f('bmAttributes reserved bits set');
  let i = 9;
  let aktuell = null;
  const adressen = new Set();
  while (i < d.length) {
    const l = d[i];
    const typ = d[i + 1];
    if (l < 2 || i + l > d.length) f(`descriptor at ${i} of length ${l} runs past wTotalLength`);
    const s = d.subarray(i, i + l);
    if (typ === 4) {
      if (l !== 9) f('interface descriptor length');
      aktuell = { nummer: s[2], alt: s[3], endpunkte: [], soll: s[4], klasse: [s[5], s[6], s[7]] };
      k.schnittstellen.push(aktuell);
    } else if (typ === 5) {
      if (l !== 7) f('endpoint descriptor length');
      if (!aktuell) f('endpoint before any interface');
      const adr = s[2];
      const art = s[3] & 3;
      const groesse = s.readUInt16LE(4);
      if ((adr & 0x0f) === 0 || adr & 0x70) f(`endpoint address 0x${adr.toString(16)}`);
      if (adressen.has(adr)) f(`endpoint 0x${adr.toString(16)} twice`);
      adressen.add(adr);
      if (art === 2 && ![8, 16, 32, 64].includes(groesse)) f(`bulk endpoint size ${groesse}`);
      if (art === 3 && (groesse < 1 || groesse > 64 || s[6] < 1)) f(`interrupt endpoint size ${groesse} or interval ${s[6]}`);
      if (art === 0 || art === 1) f('control or isochronous endpoint in a CDC function');
      aktuell.endpunkte.push({ adr, art, groesse, intervall: s[6] });
    } else if (typ === 0x0b) {
      if (l !== 8) f('interface association length');
      k.iad.push({ erste: s[2], anzahl: s[3], klasse: [s[4], s[5], s[6]] });
    } else if (typ === 0x24) {
      if (!aktuell) f('class descriptor before any interface');
      const sub = s[2];
      if (sub === 0x00) {
        if (l !== 5) f('CDC header length');
        k.cdc.header = s.readUInt16LE(3);
      } else if (sub === 0x01) {
        if (l !== 5) f('call management length');
        k.cdc.anruf = { faehig: s[3], datenIf: s[4] };
      } else if (sub === 0x02) {
        if (l !== 4) f('ACM descriptor length');
        k.cdc.acm = s[3];
      } else if (sub === 0x06) {
        if (l < 5) f('union descriptor length');
        k.cdc.union = { steuer: s[3], unter: [...s.subarray(4)] };
      }
    } else if (typ === 1 || typ === 2) {
      f(`descriptor type ${typ} inside the configuration`);
    }
    i += l;
  }
  const nummern = new Set(k.schnittstellen.filter((s) => s.alt === 0).map((s) => s.nummer));
  if (nummern.size !== anzahl) f(`bNumInterfaces ${anzahl}, found ${nummern.size}`);
  for (const s of k.schnittstellen) {
    if (s.endpunkte.length !== s.soll) f(`interface ${s.nummer}: bNumEndpoints ${s.soll}, found ${s.endpunkte.length}`);
  }
  if (!cdc) return k;
  // the CDC-ACM function, as cdc_acm looks for it
  const steuer = k.schnittstellen.find((s) => s.klasse[0] === 2 && s.klasse[1] === 2);
  if (!steuer) f('no communications interface with the abstract control model');
  if (k.cdc.header === undefined) f('no CDC header descriptor');
  if (!k.cdc.union) f('no union descriptor');
  if (k.cdc.union.steuer !== steuer.nummer) f('union: control interface is not the communications interface');
  const daten = k.schnittstellen.find((s) => s.nummer === k.cdc.union.unter[0]);
  if (!daten || daten.klasse[0] !== 0x0a) f('union: subordinate interface is no CDC data interface');
  if (k.cdc.anruf && k.cdc.anruf.datenIf !== daten.nummer) f('call management names another data interface');
  const notify = steuer.endpunkte.find((e) => e.art === 3 && e.adr & 0x80);
  if (!notify) f('communications interface without an interrupt IN endpoint');
  const ein = daten.endpunkte.find((e) => e.art === 2 && e.adr & 0x80);
  const aus = daten.endpunkte.find((e) => e.art === 2 && !(e.adr & 0x80));
  if (!ein || !aus) f('data interface needs a bulk IN and a bulk OUT endpoint');
  if (geraet.klasse[0] === 0xef) {
    const iad = k.iad.find((a) => a.erste === steuer.nummer);
    if (!iad) f('device class EF/02/01 but no interface association for the CDC function');
    if (iad.anzahl !== 2 || iad.klasse[0] !== 2 || iad.klasse[1] !== 2) f('interface association fields');
    if (daten.nummer < iad.erste || daten.nummer >= iad.erste + iad.anzahl) f('data interface outside the association');
  }
  k.steuerIf = steuer.nummer;
  k.datenIf = daten.nummer;
  k.ein = ein.adr;
  k.aus = aus.adr & 15;
  k.einGroesse = ein.groesse;
  k.ausGroesse = aus.groesse;
  k.notify = notify.adr;
  return k;
}

// A string descriptor: languages (string 0) or the text.
function pruefeText(d, sprachen) {
  if (d.length < 2 || d[1] !== 3) throw new Error(`host: string descriptor type ${d[1]}`);
  if (d[0] !== d.length || d[0] % 2 !== 0) throw new Error(`host: string descriptor bLength ${d[0]} for ${d.length} bytes`);
  if (sprachen) {
    if (d.length < 4) throw new Error('host: no language');
    const l = [];
    for (let i = 2; i < d.length; i += 2) l.push(d.readUInt16LE(i));
    return l;
  }
  return d.subarray(2).toString('utf16le');
}

module.exports = { UsbHost, setupPaket };
