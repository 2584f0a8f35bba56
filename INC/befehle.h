// Remote control: SCPI-style commands on UART0 and on the USB serial port
// (module befehle_rp2040).
//
// UART0's receive interrupt moves every received byte into a ring
// (INC/empfang.h), the USB port keeps what its host sent (the host waits
// meanwhile); the main loop calls befehle_bearbeiten(), which tests one byte
// while nothing has come, and executes the complete lines waiting on each
// port (up to 1 ms of them per call). Lines end with LF or CR (CR LF is a
// line and an empty one); each reply line ends with CR LF, goes to the port
// its command line came from and is written in one piece between two result
// lines. Each port has its own line, header path and READ? wait; the error
// queue and the settings are shared.
//
// Extending the command set:
// - A setting (a global variable with a range) is one line of
//   EINSTELLUNGEN_LISTE in INC/einstellungen.h; with a header it takes
//   "PATTERN <value>", "PATTERN?", MINimum, MAXimum and DEFault.
// - Anything else goes into BEFEHLE[] in SRC/befehle_rp2040.cpp, with a
//   handler of its own:
//     {"CALibration:VALue", kal_wert, FORM_BEFEHL | FORM_ABFRAGE},
//   The handler gets the call (query or not, parameter text) and answers
//   with the antwort_* functions or reports an error with befehl_fehler();
//   it never writes to a port itself.
// Patterns: mnemonics separated by ':', capitals and digits are the short
// form, the whole word the long form (either is accepted, in any case);
// a node in brackets ("[SENSe:]", "[:STATe]") may be left out.
#pragma once

#include <cstdint>

enum class anschluss : uint8_t { UART0 = 0, USB = 1 };
constexpr uint8_t ANSCHLUESSE = 2;

constexpr uint8_t BEFEHL_ZEILE_MAX = 96;  // characters of a line, its LF or CR apart

void befehle_init();  // after init_uart0: receive interrupt, RX pad
extern "C" void UART0_IRQ_IRQHandler();

// 1 while there is something to do: characters in the ring (set by the
// receive interrupts of both ports) or a READ? waiting. The main loop's test is this one
// byte; the work is in befehle_ausfuehren().
extern volatile uint8_t befehle_anstehend;
void befehle_ausfuehren();
inline void befehle_bearbeiten() {
  if (befehle_anstehend != 0) {
    befehle_ausfuehren();
  }
}

// Error numbers of the queue read by SYSTem:ERRor? (standard SCPI numbers).
namespace fehler {
constexpr int16_t KEIN = 0;
constexpr int16_t BEFEHL = -100;               // "Command error"
constexpr int16_t UNGUELTIGES_ZEICHEN = -101;  // "Invalid character"
constexpr int16_t SYNTAX = -102;               // "Syntax error"
constexpr int16_t PARAMETER_NICHT_ERLAUBT = -108;
constexpr int16_t PARAMETER_FEHLT = -109;
constexpr int16_t KOPF_UNBEKANNT = -113;     // "Undefined header"
constexpr int16_t AUSFUEHRUNG = -200;        // "Execution error"
constexpr int16_t TRIGGER_IGNORIERT = -211;  // "Trigger ignored": *TRG while not waiting for one
constexpr int16_t INIT_IGNORIERT = -213;     // "Init ignored": INITiate while not idle
constexpr int16_t TRIGGER_VERKLEMMT = -214;  // "Trigger deadlock": a wait for a *TRG in the same line
constexpr int16_t KONFLIKT = -221;           // "Settings conflict"
constexpr int16_t BEREICH = -222;            // "Data out of range"
constexpr int16_t WERT = -224;               // "Illegal parameter value"
constexpr int16_t DATEN_VERALTET = -230;     // "Data corrupt or stale"
constexpr int16_t SPEICHER = -320;           // "Storage fault"
constexpr int16_t WARTESCHLANGE = -350;      // "Queue overflow"
constexpr int16_t RAHMEN = -362;             // "Framing error in program message"
constexpr int16_t UEBERLAUF = -363;          // "Input buffer overrun"
}  // namespace fehler

constexpr uint8_t FORM_BEFEHL = 1;     // "HEADER [parameters]"
constexpr uint8_t FORM_ABFRAGE = 2;    // "HEADER?"
constexpr uint8_t FORM_PARAMETER = 4;  // takes parameters (without: -108 if any are given)

struct befehl_aufruf {
  bool abfrage;           // the header ended with '?'
  const char *parameter;  // the text after the header, blanks cut off; "" if none
};

struct befehl {
  const char *muster;
  void (*ausfuehren)(const befehl_aufruf &a);
  uint8_t formen;
};

extern const befehl BEFEHLE[];
extern const uint8_t BEFEHLE_ANZAHL;

// The n-th name of "A|B|C" (pointer and length), or length 0.
uint8_t name_holen(const char *namen, uint32_t n, const char **name);

// For handlers: one reply item (several items of a line are joined by ';').
void antwort_text(const char *s);
void antwort_zahl(int32_t v);
// An item written in pieces: antwort_beginnen() once, then the pieces.
void antwort_beginnen();
void antwort_stueck(const char *s);
// A reply item of this line has been sent and the line not yet ended.
bool befehle_antwort_offen();
// The rest of the line waits: `fertig(marke)` is called once per main-loop
// pass until it returns true (having replied or queued its error). Each
// port's line waits on its own.
void befehl_warten(bool (*fertig)(uint32_t marke), uint32_t marke);
void befehl_fehler(int16_t nummer);
constexpr uint8_t BEFEHL_FEHLER_PLAETZE = 8;  // the error queue
// The oldest error taken out of the queue and written as SYSTem:ERRor?
// gives it (-113,"Undefined header"; 0,"No error" when the queue is empty),
// at most BEFEHL_FEHLER_TEXT characters with its NUL; returns the end.
constexpr uint32_t BEFEHL_FEHLER_TEXT = 64;
char *befehl_fehler_schreiben(char *t);
char *befehl_zahl_schreiben(char *z, uint64_t v);  // decimal digits, NUL written; returns the end

// Parameter as an integer: true and *v set, or false with the error queued
// (-109 none, -224 not an integer, -222 outside min..max).
bool parameter_ganz(const char *p, uint32_t min, uint32_t max, uint32_t *v);
// Parameter as a decimal number (sign, point, exponent): true and *v set, or
// false with the error queued (-109 none, -224 not a number).
bool parameter_zahl(const char *p, double *v);
// Is the parameter the keyword `mnemonic` ("MAXimum": MAX or MAXIMUM, any case)?
bool parameter_ist(const char *p, const char *mnemonic);

// Test access (host tests): executes one line as if received on port `von`,
// and the number of errors waiting.
void befehle_zeile(const char *text, anschluss von = anschluss::UART0);
uint8_t befehle_fehler_anzahl();
