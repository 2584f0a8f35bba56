// The counter's settings, each described once: EINSTELLUNGEN_LISTE below.
//
// Every reader takes its facts from that list:
// - CMake (cmake/einstellungen.cmake) takes the build options and their
//   defaults from it, passes -DEINST_<NAME>=<value> for every option, checks
//   them with the static_asserts at the end of this header, and writes the
//   record's field list as einstellungen.json beside the image (for the
//   emulator, emu/lib/speicher.js);
// - the settings module (SRC/einstellungen_rp2040.cpp) makes the table
//   EINSTELLUNGEN[] of it: the command table, MINimum/MAXimum/DEFault, *RST,
//   the values of a settings record and the check of a loaded one.
//
// One line per setting:
//   X(NAME, quelle, default, global, lowest, highest, slot, header, form, text, pruefen, danach)
//   NAME     OPTION: the build option EINST_<NAME>; FEST: a name of its own
//   quelle   OPTION (default given here, changed with -DEINST_<NAME>=<value>)
//            or FEST (default: the expression given, no build option)
//   default  build value (DEFault, *RST, a field a record lacks)
//   global   the variable that holds it (declared by its module's header)
//   lowest, highest   the range, both ends included: for build options,
//            commands and loaded records alike
//   slot     place in a settings record (0, 1, ...), or KEIN_PLATZ
//   header   command header (SRC/befehle.h explains patterns), or nullptr
//   form     als_ganz, als_schalter, als_torzeit (gate ticks, given in
//            seconds), als_wahl("NAME0|NAME1|..."), als_bit(mask, "..."):
//            one bit of a byte another line stores; ohne_befehl: no command
//   text     what a value means, for the build's message
//   pruefen  nullptr, or the check against the clock and the other
//            settings: 0 or the error number (commands, MIN/MAX, loading)
//   danach   nullptr, or what to do after the value has changed
//
// Adding a setting: one line at the end of the list, with the next free
// slot if it is saved (a slot never changes: records store the values in
// slot order, and a record of an older firmware lacks the newer slots, which
// keep their build values), plus its global and its use.
#pragma once

#include <cstdint>

#include "messfunktion.h"

constexpr uint8_t KEIN_PLATZ = 0xFF;

// clang-format off
#define EINSTELLUNGEN_LISTE(X)                                                                                \
  X(F1_MESSZEIT, OPTION, 333, F1_messzeit, 1, 100000, 0, "[SENSe:]FREQuency:GATE:TIME", als_torzeit,     \
    "gate ticks", messzeit_pruefen, hr_torzeit_anwenden)                                                      \
  X(F1_TIMEOUT, OPTION, 11000, F1_timeout, 2, 4000000000, 1, "[SENSe:]FREQuency:TIMeout", als_torzeit,  \
    "gate ticks", timeout_pruefen, nullptr)                                                                   \
  X(F1_STELLEN, OPTION, 7, F1_stellen, 1, 15, 2, "FORMat:DIGits", als_ganz, "significant digits",         \
    nullptr, nullptr)                                                                                         \
  X(F1_VORTEILER_AKTIV, OPTION, 0, F1_vorteiler_aktiv, 0, 1, 3, "[SENSe:]FREQuency:PRESCaler:STATe",       \
    als_schalter, "(1: results multiplied by the prescaler factor)", nullptr, nullptr)                       \
  X(F1_FAKTOR, OPTION, 1, F1_faktor, 1, 4294967295, 4, "[SENSe:]FREQuency:PRESCaler", als_ganz,           \
    "prescaler factor", nullptr, nullptr)                                                                     \
  X(F1_UPM_DIVISOR, OPTION, 1, F1_upm_divisor, 1, 4294967295, 5, "[SENSe:]RPM:DIVisor", als_ganz,         \
    "pulses per revolution", nullptr, nullptr)                                                                \
  X(LED_ZEIT, OPTION, 50, led_zeit, 0, 100000, 6, nullptr, ohne_befehl, "gate ticks of LED on-time",        \
    nullptr, nullptr)                                                                                         \
  X(SER_AUSGABE_KANAL, OPTION, 0, ser_ausgabe_kanal, 0, 2, 7, "STReam:CHANnel",                             \
    als_wahl("FREQuency|PERiod|RPM"), "(0 frequency, 1 period, 2 rpm)", nullptr, nullptr)                   \
  X(ANZEIGE_FUNKTION, OPTION, 0, anzeige_funktion, 0, 3, 8, "DISPlay:FUNCtion",                            \
    als_wahl("BOTH|FREQuency|PERiod|RPM"), "(0 F and P, 1 frequency, 2 period, 3 rpm)", nullptr, nullptr)   \
  X(NUR_MHZ, OPTION, 0, nur_MHz, 0, 1, 9, "FORMat:MHZ", als_schalter, "(1: frequencies in MHz)", nullptr, \
    nullptr)                                                                                                  \
  X(ANZEIGE_FORMAT, OPTION, 0, anzeige_format, 0, 3, 10, nullptr, ohne_befehl,                              \
    "(bit 0 exponent suffixes, bit 1 decimal comma)", nullptr, nullptr)                                       \
  X(LCD_KONTRAST, OPTION, 30, lcd_kontrast, 0, 50, 11, "DISPlay:CONTrast", als_ganz,                      \
    "percent contrast duty", nullptr, kontrast_anwenden)                                                      \
  X(REF_KORREKTUR, FEST, 0.0, ref_korrektur_ppb, -REF_GRENZE_PPB, REF_GRENZE_PPB, 12, nullptr, ohne_befehl, \
    "ppb time base correction", nullptr, nullptr)                                                             \
  X(F1_METHODE, OPTION, 0, F1_methode, 0, 1, 13, "[SENSe:]FREQuency:METHod", als_wahl("TSTamp|LSQuares"), \
    "(0 two stamps, 1 least squares)", nullptr, hr_methode_anwenden)                                          \
  X(SER_AUSGABE_AN, OPTION, 1, ser_ausgabe_an, 0, 1, 14, "STReam[:STATe]", als_schalter,                  \
    "(0: no result lines until STReam ON)", nullptr, nullptr)                                                 \
  X(LCD_BREITE, OPTION, 16, lcd_breite, 16, 20, KEIN_PLATZ, nullptr, ohne_befehl, "display columns",        \
    nullptr, nullptr)                                                                                         \
  X(LCD_VORHANDEN, OPTION, 1, lcd_vorhanden, 0, 1, KEIN_PLATZ, nullptr, ohne_befehl,                        \
    "(0: no display fitted)", nullptr, nullptr)                                                               \
  X(FORMAT_EINHEIT, FEST, (EINST_ANZEIGE_FORMAT & 1), anzeige_format, 0, 1, KEIN_PLATZ, "FORMat:UNIT",      \
    als_bit(1, "NAME|EXPonent"), "", nullptr, nullptr)                                                       \
  X(FORMAT_KOMMA, FEST, ((EINST_ANZEIGE_FORMAT >> 1) & 1), anzeige_format, 0, 1, KEIN_PLATZ,                \
    "FORMat:DECimal", als_bit(2, "POINt|COMMa"), "", nullptr, nullptr)                                      \
  X(USB_AUSGABE_AN, OPTION, 1, usb_ausgabe_an, 0, 1, 15, nullptr, als_schalter,                             \
    "(0: no result lines on USB until STReam ON there)", nullptr, nullptr)                                    \
  X(USB_VID, OPTION, 11914, usb_vid, 1, 65535, KEIN_PLATZ, nullptr, ohne_befehl,                             \
    "USB vendor ID (11914 = 0x2E8A)", nullptr, nullptr)                                                       \
  X(USB_PID, OPTION, 10, usb_pid, 0, 65535, KEIN_PLATZ, nullptr, ohne_befehl,                               \
    "USB product ID (10 = 0x000A)", nullptr, nullptr)                                       \
  X(STROM_FORMAT, FEST, 0, strom_format, 0, 1, KEIN_PLATZ, "STReam:FORMat", als_wahl("TEXT|FULL"), "",     \
    nullptr, nullptr)                                                                                         \
  X(PROBEN_ANZAHL, FEST, 1, proben_anzahl, 1, 1024, KEIN_PLATZ, "SAMPle:COUNt", als_ganz, "", nullptr,      \
    nullptr)                                                                                                  \
  X(AUSL_QUELLE, FEST, 0, ausl_quelle, 0, 1, KEIN_PLATZ, "TRIGger[:SEQuence]:SOURce",                       \
    als_wahl("IMMediate|BUS"), "", nullptr, nullptr)                                                          \
  X(INIT_DAUERND, FEST, 1, init_dauernd, 0, 1, KEIN_PLATZ, "INITiate:CONTinuous", als_schalter, "",         \
    nullptr, init_dauernd_anwenden)                                                                           \
  X(STAT_AN, FEST, 0, stat_an, 0, 1, KEIN_PLATZ, "CALCulate:AVERage[:STATe]", als_schalter, "", nullptr,    \
    stat_an_anwenden)                                                                                         \
  X(STAT_ANZAHL, FEST, 100, stat_anzahl, 2, 1000000, KEIN_PLATZ, "CALCulate:AVERage:COUNt", als_ganz, "",   \
    nullptr, statistik_leeren)                                                                                \
  X(MESS_FUNKTION, OPTION, 0, mess_funktion, 0, MF_ANZAHL - 1, 16, "[SENSe:]FUNCtion",                      \
    als_wahl(MESS_FUNKTION_NAMEN), "(measurement function: 0 frequency, 1 period, 2 pulse width, 3 negative width, 4 duty cycle, 5 count, 6 timed count, 7-11 F2: frequency, period, ratio, time interval, phase)",      \
    nullptr, funktion_anwenden) \
  X(SUMME_TORZEIT, OPTION, 999, summe_torzeit, 1, 100000, 17, "[SENSe:]TOTalize:GATE:TIME", als_torzeit,   \
    "gate ticks of a timed count", nullptr, nullptr)                                                         \
  X(F2_FLANKE_START, OPTION, 0, F2_flanke_start, 0, 1, 18, "INPut:SLOPe", als_wahl("NEGative|POSitive"), \
    "(time interval starts at F1's 0 falling, 1 rising edge)", nullptr, nullptr)                              \
  X(F2_FLANKE_STOP, OPTION, 0, F2_flanke_stop, 0, 1, 19, "INPut2:SLOPe", als_wahl("NEGative|POSitive"),    \
    "(time interval stops at F2's 0 falling, 1 rising edge)", nullptr, nullptr)                               \
  X(F2_INTERVALL_ANZAHL, OPTION, 1, F2_intervall_anzahl, 1, 1000, 20, "[SENSe:]TINTerval:AVERage:COUNt",    \
    als_ganz, "intervals averaged per time interval result", nullptr, nullptr)
// clang-format on

// ---- the limit of gate and timeout ------------------------------------------

// One gate tick: (TOP + 1) x 100 system clock cycles, TOP = clock / 100 / 999.
constexpr uint32_t tor_takt_zyklen(uint32_t system_clock) {
  return (system_clock / 100u / 999u + 1u) * 100u;
}
static_assert(tor_takt_zyklen(150000000) == 150200 && tor_takt_zyklen(300000000) == 300400,
              "gate tick 1.001333 ms at both clocks");

// The longest pass of the main loop: a longer one restarts the chip through
// the watchdog (WATCHDOG_ZEIT_US), so no interval outlasts it.
constexpr uint64_t LAENGSTE_SCHLEIFE_US = 3000000;

enum class intervall : uint8_t { ERLAUBT, REIHENFOLGE, ZU_LANG };

// May gate and timeout (gate ticks) be used at this clock? The timeout must
// be longer than the gate. An evaluated interval runs from the last edge of
// one evaluation to the last of the next: up to two gates, the timeout and
// the main loop's longest delay; its capture ticks (four cycles each) must
// stay below 2^32, where the 32-bit time stamps wrap.
// Every path uses this one rule: the build check, commands, MINimum and
// MAXimum, and records loaded after the clock is chosen.
constexpr intervall intervall_pruefen(uint32_t messzeit, uint32_t timeout, uint32_t system_clock) {
  if (timeout <= messzeit) {
    return intervall::REIHENFOLGE;
  }
  const uint64_t zyklen = (2u * static_cast<uint64_t>(messzeit) + timeout) * tor_takt_zyklen(system_clock) +
                          LAENGSTE_SCHLEIFE_US * (system_clock / 1000000u);
  return zyklen / 4u < 0x100000000ull ? intervall::ERLAUBT : intervall::ZU_LANG;
}

// ---- the build check -----------------------------------------------------------

// Each build option within its range; CMake shows the failed texts.
#define EINST_BAU_OPTION(NAME, vorgabe, unten, oben, text)         \
  static_assert(EINST_##NAME >= (unten) && EINST_##NAME <= (oben), \
                "EINST_" #NAME ": " #unten " to " #oben " " text);
#define EINST_BAU_FEST(NAME, vorgabe, unten, oben, text)
#define EINST_BAU_PRUEFEN(NAME, quelle, vorgabe, global, unten, oben, platz, kopf, form, text, pruefen, \
                          danach)                                                                       \
  EINST_BAU_##quelle(NAME, vorgabe, unten, oben, text)
EINSTELLUNGEN_LISTE(EINST_BAU_PRUEFEN)

static_assert(EINST_LCD_BREITE < 16 || EINST_LCD_BREITE > 20 || EINST_LCD_BREITE == 16 ||
                  EINST_LCD_BREITE == 20,
              "EINST_LCD_BREITE: only 16- and 20-column displays are supported");
// gate and timeout at the faster clock, where the limit is tighter
static_assert(EINST_F1_MESSZEIT < 1 || EINST_F1_MESSZEIT > 100000 ||
                  intervall_pruefen(EINST_F1_MESSZEIT, EINST_F1_TIMEOUT, 300000000) != intervall::REIHENFOLGE,
              "EINST_F1_TIMEOUT: must be longer than the gate (EINST_F1_MESSZEIT)");
static_assert(EINST_F1_MESSZEIT < 1 || EINST_F1_MESSZEIT > 100000 ||
                  intervall_pruefen(EINST_F1_MESSZEIT, EINST_F1_TIMEOUT, 300000000) != intervall::ZU_LANG,
              "EINST_F1_TIMEOUT: 2 x gate + timeout + 3 s must stay below 2^32 capture ticks at 300 MHz "
              "(54194 gate ticks)");

// ---- the table of the settings module --------------------------------------------

enum class einst_art : uint8_t {
  GANZ,      // integer
  SCHALTER,  // ON|OFF|1|0, queried as 1 or 0
  WAHL,      // one of `namen`, or its number
  TORZEIT,   // gate ticks, given and queried in seconds (suffix S or MS allowed)
  KEINE,     // no command
};
enum feld_art : uint8_t { ART_U8, ART_I8, ART_U32, ART_I32, ART_F64 };

// The form column: kind, bit mask (a bit of the byte another line stores;
// 0: the whole variable) and the names of a WAHL ("NAME0|NAME1|..." in the
// pattern's capital convention).
struct einst_form {
  einst_art art;
  uint8_t maske;
  const char *namen;
};
constexpr einst_form als_ganz{einst_art::GANZ, 0, nullptr};
constexpr einst_form als_schalter{einst_art::SCHALTER, 0, nullptr};
constexpr einst_form als_torzeit{einst_art::TORZEIT, 0, nullptr};
constexpr einst_form ohne_befehl{einst_art::KEINE, 0, nullptr};
constexpr einst_form als_wahl(const char *namen) {
  return {einst_art::WAHL, 0, namen};
}
constexpr einst_form als_bit(uint8_t maske, const char *namen) {
  return {einst_art::WAHL, maske, namen};
}

struct einstellung {
  void *ort;  // the global
  const char *kopf;
  int16_t (*pruefen)(uint32_t v);
  void (*danach)();
  einst_form form;
  int32_t unten;  // range, both ends included (a double's compared as a double)
  uint32_t oben;
  uint32_t vorgabe;
  feld_art typ;
  uint8_t platz;
};

extern const einstellung EINSTELLUNGEN[];
extern const uint8_t EINSTELLUNGEN_ANZAHL;

// A setting's value as an integer (a bit of its byte: 0 or 1), and setting it.
uint32_t einst_lesen(const einstellung &e);
void einst_schreiben(const einstellung &e, uint32_t v);
// Lowest and highest value a command may set now: the range, narrowed by
// the setting's check at the running clock with the other settings as they
// are (the check's allowed values are one run around the current value).
uint32_t einst_min(const einstellung &e);
uint32_t einst_max(const einstellung &e);

// The build values back into the settings globals (not saved).
void einstellungen_standard();
// Every setting inside its range and allowed by its check (*TST?).
bool einstellungen_gueltig();

// The values of a settings record, in slot order: their bytes, as the globals
// hold them. einstellungen_werte writes them (SATZ_DATEN bytes at most, a
// static_assert makes sure) and returns their length.
uint32_t einstellungen_werte(uint8_t *werte);
// Loaded values (laenge bytes; the slots beyond keep their build values).
// A value outside its range or refused by its check keeps its build value,
// and -222 is queued for a user to read.
void einstellungen_uebernehmen(const uint8_t *werte, uint32_t laenge);
