// Remote control: SCPI-style command lines received on UART0.
//
// Receiving: UART0's receive interrupt (FIFO level 1/8 and the receive
// timeout) moves every character into the port's receive ring (INC/empfang.h),
// with receive errors and bytes that cannot be part of a command replaced by
// marker codes. It always empties the FIFO; a full ring drops whole lines and
// says how many.
//
// Executing: befehle_bearbeiten() (main loop) takes characters out of the ring
// into the line buffer and executes a line when its LF or CR has come, every
// complete line waiting in one pass, for up to ZEILEN_ZEIT_US. A line
// with a receive error or too long for the buffer is dropped whole, with its
// error queued. A line is a sequence of program message units separated by
// ';'; each unit is a header, '?' for a query, and parameters after a blank.
// Replies of one line are joined by ';' and end with CR LF. READ? (and
// MEASure?) wait for the next result: the rest of the line is executed after
// it, and a reply begun before the wait is ended first, so that no result
// line can fall into a reply.

#include "befehle.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ausloesung.h"
#include "einstellungen.h"
#include "empfang.h"
#include "f_zaehler.h"
#include "haupt.h"
#include "hochaufloesung.h"
#include "lcd.h"
#include "messfunktion.h"
#include "referenz.h"
#include "referenz_befehle.h"
#include "reg_zugriff.h"
#include "speicher.h"
#include "statistik.h"
#include "status.h"
#include "summe.h"
#include "usart0.h"
#include "usb.h"

volatile uint8_t befehle_anstehend = 0;

namespace {

// ---- receiving -----------------------------------------------------------------

constexpr uint8_t ZEILE_MAX = BEFEHL_ZEILE_MAX;

// Lines are started in one pass until this much time has gone by: a flood
// of commands holds the gate's evaluation and the display back by no more.
constexpr uint32_t ZEILEN_ZEIT_US = 1000;

constexpr uint32_t RX_PIN = 17;
constexpr uint32_t UART_RX_INTS = UART0::INT_RX | UART0::INT_RT;

OHNE_ANFANGSWERT empfang_ring uart_empfang;

// In RAM, like the interrupt handler: both run while the flash is written.
IM_RAM uint8_t zeichen_klasse(uint32_t dr) {
  if ((dr & UART0::UARTDR_BE) != 0) {
    return empfang_marke::BREAK;
  }
  if ((dr & (UART0::UARTDR_FE | UART0::UARTDR_PE)) != 0) {
    return empfang_marke::RAHMEN;
  }
  const auto c = static_cast<uint8_t>(dr & 0xFFu);
  if (c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
    return c;
  }
  return empfang_marke::UNGUELTIG;
}

// ---- error queue --------------------------------------------------------------

constexpr uint8_t FEHLER_PLAETZE = BEFEHL_FEHLER_PLAETZE;
int16_t fehler_liste[FEHLER_PLAETZE];
uint16_t fehler_verloren[FEHLER_PLAETZE];  // lines lost, for an overrun of the receive ring
uint8_t fehler_anzahl = 0;

struct fehler_text {
  int16_t nummer;
  const char *text;  // cppcheck-suppress unusedStructMember ; read through std::find_if
};
constexpr fehler_text FEHLER_TEXTE[] = {
    {fehler::KEIN, "No error"},
    {fehler::BEFEHL, "Command error"},
    {fehler::UNGUELTIGES_ZEICHEN, "Invalid character"},
    {fehler::SYNTAX, "Syntax error"},
    {fehler::PARAMETER_NICHT_ERLAUBT, "Parameter not allowed"},
    {fehler::PARAMETER_FEHLT, "Missing parameter"},
    {fehler::KOPF_UNBEKANNT, "Undefined header"},
    {fehler::AUSFUEHRUNG, "Execution error"},
    {fehler::TRIGGER_IGNORIERT, "Trigger ignored"},
    {fehler::INIT_IGNORIERT, "Init ignored"},
    {fehler::TRIGGER_VERKLEMMT, "Trigger deadlock"},
    {fehler::KONFLIKT, "Settings conflict"},
    {fehler::BEREICH, "Data out of range"},
    {fehler::WERT, "Illegal parameter value"},
    {fehler::DATEN_VERALTET, "Data corrupt or stale"},
    {fehler::SPEICHER, "Storage fault"},
    {fehler::WARTESCHLANGE, "Queue overflow"},
    {fehler::RAHMEN, "Framing error in program message"},
    {fehler::UEBERLAUF, "Input buffer overrun"},
};

// ---- line state of each port --------------------------------------------------

// Execution of a line, kept across a wait for READ?.
constexpr uint8_t PFAD_MAX = 32;

struct kanal {
  char zeile[ZEILE_MAX + 1];
  uint8_t zeile_laenge;
  int16_t zeile_fehler;     // first receive error of the line being received
  char pfad[PFAD_MAX + 1];  // header path of the previous unit ("SENS:FREQ:GATE")
  uint8_t ausfuehrung_pos;
  bool antwort_offen;        // a reply item of this line has been sent
  bool (*warten)(uint32_t);  // the rest of the line waits until this returns true
  uint32_t warten_marke;     // handed to it
};
// cleared by befehle_init, at full clock speed rather than by the start-up code
OHNE_ANFANGSWERT kanal kanaele[ANSCHLUESSE];
// the port whose line is executed: replies go there
anschluss aktiv = anschluss::UART0;
kanal *aktuell = &kanaele[0];

void kanal_waehlen(anschluss a) {
  aktiv = a;
  aktuell = &kanaele[static_cast<uint8_t>(a)];
}

// ---- text helpers -------------------------------------------------------------

char gross(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool ist_buchstabe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool ist_ziffer(char c) {
  return c >= '0' && c <= '9';
}
bool ist_leer(char c) {
  return c == ' ' || c == '\t';
}

// Decimal digits of v; returns the end (NUL written).
char *zahl_schreiben(char *z, uint64_t v) {
  char ziffern[20];
  int n = 0;
  do {
    ziffern[n++] = static_cast<char>('0' + v % 10u);
    v /= 10u;
  } while (v != 0);
  while (n > 0) {
    *z++ = ziffern[--n];
  }
  *z = '\0';
  return z;
}

// Reply text goes to the port of the line being executed.
void zeichen_senden(char c) {
  if (aktiv == anschluss::USB) {
    usb_zeichen(c);
  } else {
    uart0_putc(static_cast<unsigned char>(c));
  }
}

void senden(const char *s) {
  for (; *s != '\0'; s++) {
    zeichen_senden(*s);
  }
}

// CR LF; on USB the line is handed over whole (or dropped whole when the
// host does not read).
void zeile_abschliessen() {
  if (aktiv == anschluss::USB) {
    usb_zeile_ende();
  } else {
    uart0_putc('\r');
    uart0_putc('\n');
  }
}

// Does the word w (n characters) name the mnemonic m (up to ':', ']' or
// NUL)? Either its short form (capitals and digits, and a number the
// mnemonic ends in: "INPut2" is INP2) or the whole word.
bool wort_passt(const char *w, uint8_t n, const char *m, uint8_t mlaenge) {
  uint8_t kurz = 0;
  while (kurz < mlaenge && !(m[kurz] >= 'a' && m[kurz] <= 'z')) {
    kurz++;
  }
  uint8_t nummer = 0;  // digits at the mnemonic's end, after its lower-case part
  while (kurz < mlaenge - nummer && ist_ziffer(m[mlaenge - nummer - 1])) {
    nummer++;
  }
  if (n == kurz + nummer && nummer > 0 && kurz < mlaenge - nummer) {
    for (uint8_t i = 0; i < n; i++) {
      const char soll = i < kurz ? m[i] : m[mlaenge - nummer + (i - kurz)];
      if (gross(w[i]) != gross(soll)) {
        return false;
      }
    }
    return true;
  }
  if ((n != kurz || nummer > 0) && n != mlaenge) {
    return false;  // (a numbered mnemonic's short form carries its number)
  }
  for (uint8_t i = 0; i < n; i++) {
    if (gross(w[i]) != gross(m[i])) {
      return false;
    }
  }
  return true;
}

// A pattern split into its nodes.
constexpr uint8_t KNOTEN_MAX = 8;
struct knoten {
  const char *text;
  uint8_t laenge;
  bool wahlweise;
};

// A pattern ends at its NUL or at a '|' (a node of MESS_FUNKTION_NAMEN).
uint8_t muster_zerlegen(const char *m, knoten *k, uint8_t max) {
  uint8_t n = 0;
  bool klammer = false;
  while (*m != '\0' && *m != '|' && n < max) {
    if (*m == '[') {
      klammer = true;
      m++;
      continue;
    }
    if (*m == ']') {
      klammer = false;
      m++;
      continue;
    }
    if (*m == ':') {
      m++;
      continue;
    }
    const char *anfang = m;
    while (*m != '\0' && *m != ':' && *m != '[' && *m != ']' && *m != '|') {
      m++;
    }
    k[n++] = {anfang, static_cast<uint8_t>(m - anfang), klammer};
  }
  return n;
}

// Input nodes (words of a header without '?') against pattern nodes, the
// optional ones matched or left out.
bool knoten_passen(const knoten *m, uint8_t mn, const knoten *w, uint8_t wn) {
  if (mn == 0) {
    return wn == 0;
  }
  if (wn > 0 && wort_passt(w[0].text, w[0].laenge, m[0].text, m[0].laenge) &&
      knoten_passen(m + 1, mn - 1, w + 1, wn - 1)) {
    return true;
  }
  return m[0].wahlweise && knoten_passen(m + 1, mn - 1, w, wn);
}

// The pattern, followed by the nodes of `anhang` if given.
bool muster_passt(const char *muster, const knoten *w, uint8_t wn, const char *anhang = nullptr) {
  knoten m[KNOTEN_MAX];
  uint8_t mn = muster_zerlegen(muster, m, KNOTEN_MAX);
  if (anhang != nullptr) {
    mn = static_cast<uint8_t>(mn + muster_zerlegen(anhang, m + mn, static_cast<uint8_t>(KNOTEN_MAX - mn)));
  }
  return knoten_passen(m, mn, w, wn);
}

// ---- numbers ---------------------------------------------------------------------

// A decimal number: sign, digits with an optional point, optional exponent.
struct zahl {
  bool negativ;
  uint64_t mantisse;  // the digits as an integer (at most 19 kept)
  int32_t exponent;   // value = mantisse * 10^exponent
};

// Reads a number at p; returns the position after it, or nullptr.
const char *zahl_lesen(const char *p, zahl *z) {
  *z = {false, 0, 0};
  if (*p == '+' || *p == '-') {
    z->negativ = *p == '-';
    p++;
  }
  bool ziffern = false;
  bool punkt = false;
  for (;; p++) {
    if (ist_ziffer(*p)) {
      ziffern = true;
      if (z->mantisse < 1000000000000000000ull) {
        z->mantisse = z->mantisse * 10u + static_cast<uint64_t>(*p - '0');
        if (punkt) {
          z->exponent--;
        }
      } else if (!punkt) {
        z->exponent++;  // digits beyond 19: dropped, the value keeps its size
      }
    } else if (*p == '.' && !punkt) {
      punkt = true;
    } else {
      break;
    }
  }
  if (!ziffern) {
    return nullptr;
  }
  if (*p == 'e' || *p == 'E') {
    p++;
    bool eneg = false;
    if (*p == '+' || *p == '-') {
      eneg = *p == '-';
      p++;
    }
    if (!ist_ziffer(*p)) {
      return nullptr;
    }
    int32_t e = 0;
    for (; ist_ziffer(*p); p++) {
      if (e < 1000) {
        e = e * 10 + (*p - '0');
      }
    }
    z->exponent += eneg ? -e : e;
  }
  return p;
}

// The number as an integer if it is one (2.0 and 2E3 are, 2.5 is not) and
// fits 32 bits; false otherwise. Negative numbers other than 0 are none.
bool zahl_ganz(zahl z, uint64_t *v) {
  while (z.exponent < 0) {
    if (z.mantisse % 10u != 0) {
      return false;
    }
    z.mantisse /= 10u;
    z.exponent++;
  }
  while (z.exponent > 0 && z.mantisse != 0) {
    if (z.mantisse > 0xFFFFFFFFull) {
      break;
    }
    z.mantisse *= 10u;
    z.exponent--;
  }
  if (z.mantisse == 0) {
    *v = 0;
    return true;
  }
  if (z.negativ) {
    *v = 0xFFFFFFFFFFFFFFFFull;  // below every range
    return true;
  }
  *v = z.exponent > 0 ? 0xFFFFFFFFFFFFFFFEull : z.mantisse;  // too large: above every range
  return true;
}

double zahl_wert(const zahl &z) {
  double x = static_cast<double>(z.mantisse);
  int32_t e = z.exponent;
  for (; e > 0; e--) {
    x = x * 10.0;
  }
  for (; e < 0; e++) {
    x = x / 10.0;
  }
  return z.negativ ? -x : x;
}

// Keyword at p (whole parameter): true if it names the mnemonic m.
bool wort_ist(const char *p, const char *m) {
  uint8_t n = 0;
  while (p[n] != '\0') {
    n++;
  }
  uint8_t ml = 0;
  while (m[ml] != '\0') {
    ml++;
  }
  return n > 0 && wort_passt(p, n, m, ml);
}

// ---- gate ticks and seconds --------------------------------------------------------

// Gate ticks as seconds with six decimals.
char *sekunden_schreiben(char *z, uint32_t ticks) {
  const uint32_t mhz = SystemCoreClock / 1000000u;
  const uint64_t us = (static_cast<uint64_t>(ticks) * tor_takt_zyklen(SystemCoreClock) + mhz / 2u) / mhz;
  z = zahl_schreiben(z, static_cast<uint32_t>(us / 1000000u));
  *z++ = '.';
  const auto rest = static_cast<uint32_t>(us % 1000000u);
  for (uint32_t stelle = 100000; stelle != 0; stelle /= 10u) {
    *z++ = static_cast<char>('0' + (rest / stelle) % 10u);
  }
  *z = '\0';
  return z;
}

// A choice's name may have nodes ("TOTalize:TIMed"): each node of the
// parameter names the name's node there, in its short or long form.
bool wahl_passt(const char *p, uint8_t l, const char *name, uint8_t nl) {
  uint8_t i = 0;
  uint8_t j = 0;
  for (;;) {
    uint8_t pe = i;
    while (pe < l && p[pe] != ':') {
      pe++;
    }
    uint8_t ne = j;
    while (ne < nl && name[ne] != ':') {
      ne++;
    }
    if (!wort_passt(p + i, static_cast<uint8_t>(pe - i), name + j, static_cast<uint8_t>(ne - j))) {
      return false;
    }
    if (pe == l || ne == nl) {
      return pe == l && ne == nl;
    }
    i = static_cast<uint8_t>(pe + 1);
    j = static_cast<uint8_t>(ne + 1);
  }
}

}  // namespace

uint8_t name_holen(const char *namen, uint32_t n, const char **name) {
  while (n > 0 && *namen != '\0') {
    if (*namen++ == '|') {
      n--;
    }
  }
  *name = namen;
  uint8_t l = 0;
  while (namen[l] != '\0' && namen[l] != '|') {
    l++;
  }
  return l;
}

namespace {

// MINimum / MAXimum / DEFault as a value of the setting; false if p is none.
// MINimum and MAXimum are what a command may set now (einst_min, einst_max).
bool schluesselwort(const einstellung &e, const char *p, uint32_t *v) {
  if (wort_ist(p, "MINimum")) {
    *v = einst_min(e);
  } else if (wort_ist(p, "MAXimum")) {
    *v = einst_max(e);
  } else if (wort_ist(p, "DEFault")) {
    *v = static_cast<uint32_t>(e.vorgabe);
  } else {
    return false;
  }
  return true;
}

// The parameter as a value of the setting, or false with the error queued.
bool einst_parameter(const einstellung &e, const char *p, uint32_t *v) {
  if (*p == '\0') {
    befehl_fehler(fehler::PARAMETER_FEHLT);
    return false;
  }
  if (schluesselwort(e, p, v)) {
    return true;
  }
  const auto unten = static_cast<uint32_t>(e.unten);
  const auto oben = static_cast<uint32_t>(e.oben);
  if (e.form.art == einst_art::SCHALTER) {
    if (wort_ist(p, "ON")) {
      *v = 1;
      return true;
    }
    if (wort_ist(p, "OFF")) {
      *v = 0;
      return true;
    }
  }
  // a choice may come as a string, as SCPI's FUNCtion "FREQ" does
  const bool zitat = e.form.art == einst_art::WAHL && (*p == '"' || *p == '\'');
  if (zitat) {
    p++;
  }
  if (e.form.art == einst_art::WAHL && ist_buchstabe(*p)) {
    uint8_t l = 0;
    while (p[l] != '\0') {
      l++;
    }
    if (zitat) {
      if (l == 0 || p[l - 1] != p[-1]) {
        befehl_fehler(fehler::WERT);
        return false;
      }
      l--;
    }
    for (uint32_t i = unten; i <= oben; i++) {
      const char *name = nullptr;
      const uint8_t nl = name_holen(e.form.namen, i, &name);
      if (nl > 0 && wahl_passt(p, l, name, nl)) {
        *v = i;
        return true;
      }
    }
    befehl_fehler(fehler::WERT);
    return false;
  }
  if (e.form.art == einst_art::TORZEIT) {
    zahl z{};
    const char *q = zahl_lesen(p, &z);
    if (q == nullptr) {
      befehl_fehler(fehler::WERT);
      return false;
    }
    while (ist_leer(*q)) {
      q++;
    }
    double s = zahl_wert(z);
    if (wort_ist(q, "MS")) {
      s = s / 1000.0;
    } else if (*q != '\0' && !wort_ist(q, "S")) {
      befehl_fehler(fehler::WERT);
      return false;
    }
    const double ticks = s * static_cast<double>(SystemCoreClock) / tor_takt_zyklen(SystemCoreClock);
    if (!(ticks >= e.unten - 0.5 && ticks < e.oben + 0.5)) {
      befehl_fehler(fehler::BEREICH);
      return false;
    }
    const auto halbe = static_cast<uint64_t>(ticks * 2.0);  // ticks > 0: half-up rounding
    const auto t = static_cast<uint32_t>((halbe + 1u) / 2u);
    *v = t < unten ? unten : t;
    return true;
  }
  return parameter_ganz(p, unten, oben, v);
}

void einst_antwort(const einstellung &e, uint32_t v) {
  char t[24];
  if (e.form.art == einst_art::TORZEIT) {
    sekunden_schreiben(t, v);
    antwort_text(t);
    return;
  }
  if (e.form.art == einst_art::WAHL) {
    const char *name = nullptr;
    const uint8_t nl = name_holen(e.form.namen, v, &name);
    if (v <= static_cast<uint32_t>(e.oben) && nl > 0) {
      uint8_t n = 0;
      for (uint8_t i = 0; i < nl && n < sizeof t - 1; i++) {
        if (!(name[i] >= 'a' && name[i] <= 'z')) {
          t[n++] = name[i];
        }
      }
      t[n] = '\0';
      antwort_text(t);
      return;
    }
  }
  zahl_schreiben(t, v);
  antwort_text(t);
}

// STReam is per port: on USB it is the USB port's stream setting.
const einstellung &fuer_anschluss(const einstellung &e) {
  if (e.ort != &ser_ausgabe_an || aktiv != anschluss::USB) {
    return e;
  }
  for (uint8_t i = 0; i < EINSTELLUNGEN_ANZAHL; i++) {
    if (EINSTELLUNGEN[i].ort == &usb_ausgabe_an) {
      return EINSTELLUNGEN[i];
    }
  }
  return e;
}

void einstellung_ausfuehren(const einstellung &e, const befehl_aufruf &a) {
  uint32_t v = 0;
  if (a.abfrage) {
    if (*a.parameter == '\0') {
      einst_antwort(e, einst_lesen(e));
    } else if (schluesselwort(e, a.parameter, &v)) {
      einst_antwort(e, v);
    } else {
      befehl_fehler(fehler::PARAMETER_NICHT_ERLAUBT);
    }
    return;
  }
  if (!einst_parameter(e, a.parameter, &v)) {
    return;
  }
  if (e.pruefen != nullptr) {
    const int16_t f = e.pruefen(v);
    if (f != fehler::KEIN) {
      befehl_fehler(f);
      return;
    }
  }
  einst_schreiben(e, v);
  if (e.danach != nullptr) {
    e.danach();
  }
}

// ---- handlers ---------------------------------------------------------------------

// Maker and model as the splash screen shows them ("Ravo Varek-Tolum"), the
// flash chip's unique ID as the serial number, the firmware version.
void idn(const befehl_aufruf &) {
  char t[64];
  char *z = t;
  for (const char *s = "Ravo,Varek-Tolum,"; *s != '\0'; s++) {
    *z++ = *s;
  }
  for (const uint8_t b : flash_kennung) {
    *z++ = "0123456789ABCDEF"[b >> 4];
    *z++ = "0123456789ABCDEF"[b & 15u];
  }
  for (const char *s = ",V1.0x 2022-05-14"; *s != '\0'; s++) {
    *z++ = *s;
  }
  *z = '\0';
  antwort_text(t);
}

// After settings were changed as a whole: what takes effect only when applied.
void einstellungen_anwenden() {
  setze_kontrast(lcd_kontrast);
  hr_methode_anwenden();
  hr_torzeit_anwenden();
  funktion_anwenden();
}

// The time base correction is calibration data, and the stream settings
// belong to the communication: *RST leaves them alone.
void rst(const befehl_aufruf &) {
  const double korrektur = ref_korrektur_ppb;
  const int8_t strom = ser_ausgabe_an;
  const int8_t usb_strom = usb_ausgabe_an;
  const int8_t kanal = ser_ausgabe_kanal;
  const uint8_t format = strom_format;
  einstellungen_standard();
  ref_korrektur_ppb = korrektur;
  ser_ausgabe_an = strom;
  usb_ausgabe_an = usb_strom;
  ser_ausgabe_kanal = kanal;
  strom_format = format;
  einstellungen_anwenden();
  ausloesung_zuruecksetzen();
  stat_an_anwenden();
}

// *SAV 0 / *RCL 0: one place, the flash's settings log.
bool platz_null(const char *p) {
  uint32_t n = 0;
  return parameter_ganz(p, 0, 0, &n);
}
void sav(const befehl_aufruf &a) {
  if (platz_null(a.parameter)) {
    if (!einstellungen_speichern()) {
      befehl_fehler(fehler::SPEICHER);
    }
  }
}
void syst_sav(const befehl_aufruf &) {
  if (!einstellungen_speichern()) {
    befehl_fehler(fehler::SPEICHER);
  }
}
void rcl(const befehl_aufruf &a) {
  if (platz_null(a.parameter)) {
    const double korrektur = ref_korrektur_ppb;
    if (einstellungen_laden()) {
      referenz_geladen(korrektur);
      einstellungen_anwenden();
    } else {
      befehl_fehler(fehler::AUSFUEHRUNG);  // nothing saved
    }
  }
}

void cls(const befehl_aufruf &) {
  fehler_anzahl = 0;
  status_loeschen();
}

const char *fehler_text_von(int16_t n) {
  const auto *f = std::find_if(std::begin(FEHLER_TEXTE), std::end(FEHLER_TEXTE),
                               [n](const fehler_text &x) { return x.nummer == n; });
  return f != std::end(FEHLER_TEXTE) ? f->text : "";
}

void syst_err(const befehl_aufruf &) {
  char t[BEFEHL_FEHLER_TEXT];
  befehl_fehler_schreiben(t);
  antwort_text(t);
}

}  // namespace

char *befehl_fehler_schreiben(char *t) {
  int16_t n = fehler::KEIN;
  uint16_t verloren = 0;
  if (fehler_anzahl > 0) {
    n = fehler_liste[0];
    verloren = fehler_verloren[0];
    for (uint8_t i = 1; i < fehler_anzahl; i++) {
      fehler_liste[i - 1] = fehler_liste[i];
      fehler_verloren[i - 1] = fehler_verloren[i];
    }
    fehler_anzahl--;
  }
  const char *text = fehler_text_von(n);
  char *z = t;
  if (n < 0) {
    *z++ = '-';
  }
  z = zahl_schreiben(z, static_cast<uint32_t>(n < 0 ? -n : n));
  *z++ = ',';
  *z++ = '"';
  while (*text != '\0') {
    *z++ = *text++;
  }
  if (verloren != 0) {
    // SCPI's device-dependent part of the text: ";37 lines lost"
    *z++ = ';';
    z = zahl_schreiben(z, verloren);
    for (const char *w = verloren == 1 ? " line lost" : " lines lost"; *w != '\0'; w++) {
      *z++ = *w;
    }
  }
  *z++ = '"';
  *z = '\0';
  return z;
}

namespace {

void syst_err_anzahl(const befehl_aufruf &) {
  antwort_zahl(fehler_anzahl);
}

void syst_vers(const befehl_aufruf &) {
  antwort_text("1999.0");
}

// Result lines this port dropped because its host did not take them (UART0
// waits for its line instead and drops none).
void stream_verloren(const befehl_aufruf &) {
  antwort_zahl(aktiv == anschluss::USB ? static_cast<int32_t>(usb_verloren & 0x7FFFFFFFu) : 0);
}

void syst_boot(const befehl_aufruf &) {
  usb_boot_rom();
}

}  // namespace

const befehl BEFEHLE[] = {
    {"*IDN", idn, FORM_ABFRAGE},
    {"*RST", rst, FORM_BEFEHL},
    {"*SAV", sav, FORM_BEFEHL | FORM_PARAMETER},
    {"*RCL", rcl, FORM_BEFEHL | FORM_PARAMETER},
    {"*CLS", cls, FORM_BEFEHL},
    {"*OPC", ausl_opc, FORM_BEFEHL | FORM_ABFRAGE},
    {"*WAI", ausl_wai, FORM_BEFEHL},
    {"*TRG", ausl_trg, FORM_BEFEHL},
    {"*ESE", stat_ese, FORM_BEFEHL | FORM_ABFRAGE | FORM_PARAMETER},
    {"*ESR", stat_esr, FORM_ABFRAGE},
    {"*SRE", stat_sre, FORM_BEFEHL | FORM_ABFRAGE | FORM_PARAMETER},
    {"*STB", stat_stb, FORM_ABFRAGE},
    {"*TST", stat_tst, FORM_ABFRAGE},
    {"SYSTem:ERRor[:NEXT]", syst_err, FORM_ABFRAGE},
    {"SYSTem:ERRor:ALL", syst_err_alle, FORM_ABFRAGE},
    {"SYSTem:ERRor:COUNt", syst_err_anzahl, FORM_ABFRAGE},
    {"SYSTem:VERSion", syst_vers, FORM_ABFRAGE},
    {"SYSTem:PRESet", rst, FORM_BEFEHL},
    {"SYSTem:SAVe", syst_sav, FORM_BEFEHL},
    {"STATus:OPERation[:EVENt]", stat_oper_ereignis, FORM_ABFRAGE},
    {"STATus:OPERation:CONDition", stat_oper_zustand, FORM_ABFRAGE},
    {"STATus:OPERation:ENABle", stat_oper_freigabe, FORM_BEFEHL | FORM_ABFRAGE | FORM_PARAMETER},
    {"STATus:QUEStionable[:EVENt]", stat_ques_ereignis, FORM_ABFRAGE},
    {"STATus:QUEStionable:CONDition", stat_ques_zustand, FORM_ABFRAGE},
    {"STATus:QUEStionable:ENABle", stat_ques_freigabe, FORM_BEFEHL | FORM_ABFRAGE | FORM_PARAMETER},
    {"STATus:PRESet", stat_preset, FORM_BEFEHL},
    {"INITiate[:IMMediate]", ausl_init, FORM_BEFEHL},
    {"ABORt", ausl_abort, FORM_BEFEHL},
    {"CONFigure", funktion_konf_abfrage, FORM_ABFRAGE},
    {"[SENSe:]TOTalize:STARt", summe_start, FORM_BEFEHL},
    {"[SENSe:]TOTalize:STOP", summe_stop, FORM_BEFEHL},
    {"FETCh[:SCALar][:FREQuency]", ausl_fetc, FORM_ABFRAGE},
    {"FETCh:UNCertainty", ausl_fetc_unsicherheit, FORM_ABFRAGE},
    {"READ", ausl_read, FORM_ABFRAGE},
    {"DATA:POINts", ausl_data_punkte, FORM_ABFRAGE},
    {"DATA:REMove", ausl_data_entnehmen, FORM_ABFRAGE | FORM_PARAMETER},
    {"R", ausl_r, FORM_ABFRAGE | FORM_PARAMETER},
    {"CALCulate:AVERage:ALL", stat_alle, FORM_ABFRAGE},
    {"CALCulate:AVERage:ADEViation", stat_adev, FORM_ABFRAGE},
    {"CALCulate:AVERage:CLEar", stat_leeren, FORM_BEFEHL},
    {"[SENSe:]ROSCillator:CORRection", rosc_korrektur, FORM_BEFEHL | FORM_ABFRAGE | FORM_PARAMETER},
    {"[SENSe:]ROSCillator:CORRection:UNCertainty", rosc_unsicherheit, FORM_ABFRAGE},
    {"[SENSe:]ROSCillator:CORRection:SOURce", rosc_quelle, FORM_ABFRAGE},
    {"[SENSe:]ROSCillator:PPS", rosc_pps, FORM_ABFRAGE},
    {"[SENSe:]ROSCillator:PPS:REJected", rosc_pps_verworfen, FORM_ABFRAGE},
    {"CALibration:ROSCillator", kal_rosc, FORM_BEFEHL | FORM_ABFRAGE | FORM_PARAMETER},
    {"STReam:DROPped", stream_verloren, FORM_ABFRAGE},
    {"SYSTem:BOOTloader", syst_boot, FORM_BEFEHL},
};
const uint8_t BEFEHLE_ANZAHL = sizeof BEFEHLE / sizeof BEFEHLE[0];

// ---- reply and error helpers ------------------------------------------------------

void antwort_beginnen() {
  if (aktuell->antwort_offen) {
    zeichen_senden(';');
  }
  aktuell->antwort_offen = true;
}

void antwort_stueck(const char *s) {
  senden(s);
}

void antwort_text(const char *s) {
  antwort_beginnen();
  senden(s);
}

bool befehle_antwort_offen() {
  return aktuell->antwort_offen;
}

void befehl_warten(bool (*fertig)(uint32_t), uint32_t marke) {
  aktuell->warten = fertig;
  aktuell->warten_marke = marke;
  befehle_anstehend = 1;
}

char *befehl_zahl_schreiben(char *z, uint64_t v) {
  return zahl_schreiben(z, v);
}

void antwort_zahl(int32_t v) {
  char t[12];
  char *z = t;
  if (v < 0) {
    *z++ = '-';
  }
  zahl_schreiben(z, v < 0 ? static_cast<uint32_t>(-(v + 1)) + 1u : static_cast<uint32_t>(v));
  antwort_text(t);
}

// The queue keeps the oldest errors; when it is full the newest place says
// -350 and later errors are lost.
void befehl_fehler(int16_t nummer) {
  status_fehler(nummer);
  if (fehler_anzahl < FEHLER_PLAETZE) {
    fehler_verloren[fehler_anzahl] = 0;
    fehler_liste[fehler_anzahl++] = nummer;
  } else {
    fehler_liste[FEHLER_PLAETZE - 1] = fehler::WARTESCHLANGE;
    status_fehler(fehler::WARTESCHLANGE);
    fehler_verloren[FEHLER_PLAETZE - 1] = 0;
  }
}

namespace {
// Lines lost to a full receive ring: -363 with their number. Losses with no
// other error between them add up in one entry, so that a flood does not
// fill the queue with them.
void zeilen_verloren(uint16_t n) {
  const uint8_t letzter = static_cast<uint8_t>(fehler_anzahl - 1u);
  if (fehler_anzahl > 0 && fehler_liste[letzter] == fehler::UEBERLAUF && fehler_verloren[letzter] != 0) {
    const uint32_t summe = static_cast<uint32_t>(fehler_verloren[letzter]) + n;
    fehler_verloren[letzter] = static_cast<uint16_t>(summe < 0xFFFFu ? summe : 0xFFFFu);
    return;
  }
  befehl_fehler(fehler::UEBERLAUF);
  if (fehler_liste[fehler_anzahl - 1] == fehler::UEBERLAUF) {
    fehler_verloren[fehler_anzahl - 1] = n;
  }
}
}  // namespace

bool parameter_ganz(const char *p, uint32_t min, uint32_t max, uint32_t *v) {
  if (*p == '\0') {
    befehl_fehler(fehler::PARAMETER_FEHLT);
    return false;
  }
  zahl z{};
  const char *q = zahl_lesen(p, &z);
  uint64_t g = 0;
  if (q == nullptr || *q != '\0' || !zahl_ganz(z, &g)) {
    befehl_fehler(fehler::WERT);
    return false;
  }
  if (g < min || g > max) {
    befehl_fehler(fehler::BEREICH);
    return false;
  }
  *v = static_cast<uint32_t>(g);
  return true;
}

bool parameter_zahl(const char *p, double *v) {
  if (*p == '\0') {
    befehl_fehler(fehler::PARAMETER_FEHLT);
    return false;
  }
  zahl z{};
  const char *q = zahl_lesen(p, &z);
  if (q == nullptr || *q != '\0') {
    befehl_fehler(fehler::WERT);
    return false;
  }
  *v = zahl_wert(z);
  return true;
}

bool parameter_ist(const char *p, const char *mnemonic) {
  return wort_ist(p, mnemonic);
}

uint8_t befehle_fehler_anzahl() {
  return fehler_anzahl;
}

// ---- line execution -----------------------------------------------------------------

namespace {

void antwort_beenden() {
  if (aktuell->antwort_offen) {
    zeile_abschliessen();
    aktuell->antwort_offen = false;
  }
}

constexpr uint8_t KOPF_MAX = PFAD_MAX + 40;  // path and header words of one unit
constexpr int16_t KEIN_EINTRAG = -1;
constexpr int16_t EINST_EINTRAG = 0x100;  // added to the index of a setting
// CONFigure and MEASure of a measurement function: 2 x its number (+1 MEASure)
constexpr int16_t FUNKTION_EINTRAG = 0x200;

// Does the header name CONFigure[:SCALar]:<node> (MEASure for a query) of
// function f?
bool funktion_passt(uint32_t f, bool abfrage, const knoten *w, uint8_t wn) {
  const char *name = nullptr;
  return funktion_name(f, &name) > 0 &&
         muster_passt(abfrage ? "MEASure[:SCALar]" : "CONFigure[:SCALar]", w, wn, name);
}

// Resolves the header at a (NUL-terminated unit, blanks cut off) against the
// tables, with the path of the previous unit in front of a header without
// ':' or '*', and sets the path for the next. Returns the entry (BEFEHLE
// index, or EINST_EINTRAG + EINSTELLUNGEN index) with the call filled in,
// or KEIN_EINTRAG with the error queued.
int16_t kopf_aufloesen(char *a, befehl_aufruf *aufruf) {
  char kopf[KOPF_MAX + 1];
  uint8_t n = 0;
  char *p = a;
  const bool gemein = *p == '*';
  if (gemein) {
    kopf[n++] = *p++;
  } else if (*p == ':') {
    p++;
  } else {
    for (uint8_t i = 0; aktuell->pfad[i] != '\0'; i++) {
      kopf[n++] = aktuell->pfad[i];
    }
    if (n > 0) {
      kopf[n++] = ':';
    }
  }
  for (;;) {
    if (!ist_buchstabe(*p)) {
      befehl_fehler(fehler::SYNTAX);
      return KEIN_EINTRAG;
    }
    while (ist_buchstabe(*p) || ist_ziffer(*p) || *p == '_') {
      if (n >= KOPF_MAX) {
        befehl_fehler(fehler::KOPF_UNBEKANNT);
        return KEIN_EINTRAG;
      }
      kopf[n++] = *p++;
    }
    if (*p != ':' || gemein || n >= KOPF_MAX) {
      break;
    }
    kopf[n++] = *p++;
  }
  kopf[n] = '\0';
  aufruf->abfrage = *p == '?';
  if (aufruf->abfrage) {
    p++;
  }
  if (*p != '\0' && !ist_leer(*p)) {
    befehl_fehler(fehler::SYNTAX);
    return KEIN_EINTRAG;
  }
  while (ist_leer(*p)) {
    p++;
  }
  aufruf->parameter = p;

  // the words of kopf (a common command is one word with its '*')
  knoten w[KNOTEN_MAX];
  uint8_t wn = 0;
  uint8_t letzter = 0;  // where the last word starts
  for (uint8_t i = 0; i < n && wn < KNOTEN_MAX;) {
    const uint8_t anfang = i;
    while (i < n && kopf[i] != ':') {
      i++;
    }
    w[wn++] = {kopf + anfang, static_cast<uint8_t>(i - anfang), false};
    letzter = anfang;
    if (i < n) {
      i++;
    }
  }
  int16_t eintrag = KEIN_EINTRAG;
  const uint8_t form = aufruf->abfrage ? FORM_ABFRAGE : FORM_BEFEHL;
  for (uint8_t i = 0; i < BEFEHLE_ANZAHL && eintrag == KEIN_EINTRAG; i++) {
    if ((BEFEHLE[i].formen & form) != 0 && muster_passt(BEFEHLE[i].muster, w, wn)) {
      eintrag = i;
    }
  }
  for (uint8_t f = 0; f < MF_ANZAHL && eintrag == KEIN_EINTRAG && !gemein; f++) {
    if (funktion_passt(f, aufruf->abfrage, w, wn)) {
      eintrag = static_cast<int16_t>(FUNKTION_EINTRAG + 2 * f + (aufruf->abfrage ? 1 : 0));
    }
  }
  for (uint8_t i = 0; i < EINSTELLUNGEN_ANZAHL && eintrag == KEIN_EINTRAG; i++) {
    if (EINSTELLUNGEN[i].kopf != nullptr && muster_passt(EINSTELLUNGEN[i].kopf, w, wn)) {
      eintrag = static_cast<int16_t>(EINST_EINTRAG + i);
    }
  }
  if (eintrag == KEIN_EINTRAG) {
    befehl_fehler(fehler::KOPF_UNBEKANNT);
    return KEIN_EINTRAG;
  }
  // the path for a following header without ':': every word but the last
  if (!gemein) {
    const uint8_t ende = letzter > 0 ? static_cast<uint8_t>(letzter - 1u) : 0;
    for (uint8_t i = 0; i < ende; i++) {
      aktuell->pfad[i] = kopf[i];
    }
    aktuell->pfad[ende] = '\0';
  }
  return eintrag;
}

// Executes one unit [a, e) of the line.
void einheit_ausfuehren(char *a, char *e) {
  while (a < e && ist_leer(*a)) {
    a++;
  }
  while (e > a && ist_leer(e[-1])) {
    e--;
  }
  if (a == e) {
    return;  // empty unit: "A;;B" or a trailing ';'
  }
  *e = '\0';
  befehl_aufruf aufruf = {false, ""};
  const int16_t eintrag = kopf_aufloesen(a, &aufruf);
  if (eintrag == KEIN_EINTRAG) {
    return;
  }
  if (eintrag >= FUNKTION_EINTRAG) {
    const auto f = static_cast<mess_funktion_nr>((eintrag - FUNKTION_EINTRAG) / 2);
    if (aufruf.abfrage) {
      funktion_messen(f, aufruf);
    } else {
      funktion_konfigurieren(f, aufruf);
    }
  } else if (eintrag >= EINST_EINTRAG) {
    einstellung_ausfuehren(fuer_anschluss(EINSTELLUNGEN[eintrag - EINST_EINTRAG]), aufruf);
  } else if (*aufruf.parameter != '\0' && (BEFEHLE[eintrag].formen & FORM_PARAMETER) == 0) {
    befehl_fehler(fehler::PARAMETER_NICHT_ERLAUBT);
  } else {
    BEFEHLE[eintrag].ausfuehren(aufruf);
  }
}

// Executes the line from its ausfuehrung_pos on, up to its end or a wait.
void zeile_fortsetzen() {
  char *ende = aktuell->zeile + aktuell->zeile_laenge;
  char *a = aktuell->zeile + aktuell->ausfuehrung_pos;
  while (a < ende && aktuell->warten == nullptr) {
    char *e = a;
    while (e < ende && *e != ';') {
      e++;
    }
    char *weiter = e < ende ? e + 1 : ende;
    einheit_ausfuehren(a, e);
    a = weiter;
  }
  aktuell->ausfuehrung_pos = static_cast<uint8_t>(a - aktuell->zeile);
  if (aktuell->warten != nullptr) {
    antwort_beenden();  // a waiting query answers in a reply line of its own
    return;
  }
  antwort_beenden();
  aktuell->zeile_laenge = 0;
}

void zeile_starten() {
  aktuell->ausfuehrung_pos = 0;
  aktuell->pfad[0] = '\0';
  aktuell->antwort_offen = false;
  zeile_fortsetzen();
}

// A wait (READ?, *WAI, ...) done: the rest of the line goes on.
void warten_pruefen() {
  if (!aktuell->warten(aktuell->warten_marke)) {
    return;
  }
  aktuell->warten = nullptr;
  zeile_fortsetzen();
}

}  // namespace

void befehle_zeile(const char *text, anschluss von) {
  kanal_waehlen(von);
  aktuell->zeile_laenge = 0;
  while (*text != '\0' && aktuell->zeile_laenge < ZEILE_MAX) {
    aktuell->zeile[aktuell->zeile_laenge++] = *text++;
  }
  aktuell->zeile[aktuell->zeile_laenge] = '\0';
  zeile_starten();
}

// ---- receive interrupt and main-loop entry ---------------------------------------

void befehle_init() {
  empfang_leeren(uart_empfang);
  // The RX pad's pull at the line's idle level, so that an open input reads
  // as an idle line rather than a break.
  if ((reg_lesen(IO_BANK0::gpio_ctrl(RX_PIN)) & IO_BANK0::INOVER_INVERT) == 0) {
    reg_setzen(PADS_BANK0::gpio(RX_PIN), PADS_BANK0::PUE);
    reg_loeschen(PADS_BANK0::gpio(RX_PIN), PADS_BANK0::PDE);
  }
  // RXIFLSEL 0: the receive interrupt at 1/8 full (4 characters), the
  // receive timeout for the rest; TXIFLSEL at its reset value
  reg_schreiben(UART0::UARTIFLS, UART0::IFLS_TXIFLSEL_HALB);
  reg_schreiben(UART0::UARTICR, UART_RX_INTS);
  reg_setzen(UART0::UARTIMSC, UART_RX_INTS);
  // after the pull: until then the open RX line reads as a start bit
  std::fill(std::begin(kanaele), std::end(kanaele), kanal{});
  kanal_waehlen(anschluss::UART0);
  nvic_freigeben(UART0_IRQ_IRQn, 0xC0);
}

// Drains the receive FIFO into the ring, every time: a full ring drops
// lines itself and counts them, which the UART's own overrun could not. A
// character with OE is the first one after a loss in the UART (and may be
// the line end that closes the damaged line). Runs from RAM, so that input
// is taken in while a settings record is written (the flash is not readable
// then).
extern "C" IM_RAM void UART0_IRQ_IRQHandler() {
  while ((reg_lesen(UART0::UARTFR) & UART0::UARTFR_RXFE) == 0) {
    const uint32_t dr = reg_lesen(UART0::UARTDR);
    empfang_ablegen(uart_empfang, zeichen_klasse(dr), (dr & UART0::UARTDR_OE) != 0);
    befehle_anstehend = 1;
  }
  dsb_barriere();
}

namespace {
// A line end or the marker of a loss has come: the chosen port's line is
// executed or dropped with its error.
void zeile_fertig(uint8_t c, uint16_t verloren) {
  const int16_t f = aktuell->zeile_fehler;
  const uint8_t l = aktuell->zeile_laenge;
  aktuell->zeile_fehler = 0;
  if (c == empfang_marke::UEBERLAUF) {
    aktuell->zeile_laenge = 0;
    zeilen_verloren(verloren);
  } else if (f != fehler::KEIN) {
    aktuell->zeile_laenge = 0;
    befehl_fehler(f);
  } else if (l > 0) {
    aktuell->zeile[l] = '\0';
    zeile_starten();
  }
}

// One character (or marker) of the chosen port's input. Returns true at the
// end of a line (executed, or dropped with its error queued).
bool zeichen_annehmen(int32_t z) {
  const auto c = static_cast<uint8_t>(z);
  if (c == '\n' || c == '\r' || c == empfang_marke::UEBERLAUF) {
    zeile_fertig(c, static_cast<uint16_t>(z >> 8));
    return true;
  }
  if (c == empfang_marke::BREAK) {
    aktuell->zeile_laenge = 0;
    aktuell->zeile_fehler = 0;
  } else if (aktuell->zeile_fehler != fehler::KEIN) {
    // the line is dropped at its end; the first error counts
  } else if (c == empfang_marke::RAHMEN) {
    aktuell->zeile_fehler = fehler::RAHMEN;
  } else if (c == empfang_marke::UNGUELTIG) {
    aktuell->zeile_fehler = fehler::UNGUELTIGES_ZEICHEN;
  } else if (aktuell->zeile_laenge >= ZEILE_MAX) {
    aktuell->zeile_fehler = fehler::UEBERLAUF;  // more than the buffer holds
  } else {
    aktuell->zeile[aktuell->zeile_laenge++] = static_cast<char>(c);
  }
  return false;
}

// The next input character of the chosen port, -1 if none. USB bytes are
// classified here (the host holds them back with NAK, nothing is lost).
int32_t naechstes_zeichen(anschluss a) {
  if (a == anschluss::UART0) {
    return empfang_holen(uart_empfang);
  }
  if (usb_zurueckgesetzt()) {
    return empfang_marke::BREAK;  // the line begun before the reset is discarded
  }
  uint8_t c = 0;
  return usb_empfangen(&c) ? zeichen_klasse(c) : -1;
}

}  // namespace

void befehle_ausfuehren() {
  // cleared before the input is looked at: a character an interrupt brings
  // in meanwhile sets it again
  befehle_anstehend = 0;
  const uint32_t anfang = reg_lesen(TIMER::TIMELR);
  for (uint8_t i = 0; i < ANSCHLUESSE; i++) {
    const auto a = static_cast<anschluss>(i);
    kanal_waehlen(a);
    if (aktuell->warten != nullptr) {
      befehle_anstehend = 1;
      warten_pruefen();
      continue;
    }
    for (int32_t z = naechstes_zeichen(a); z >= 0; z = naechstes_zeichen(a)) {
      if (zeichen_annehmen(z) &&
          (aktuell->warten != nullptr || reg_lesen(TIMER::TIMELR) - anfang >= ZEILEN_ZEIT_US)) {
        befehle_anstehend = 1;  // the rest next pass
        break;
      }
    }
  }
}
