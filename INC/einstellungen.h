// Build-time settings of the counter. Each one is the initial value of a
// global variable; the build passes -DEINST_<NAME>=<value> to change it
// (cmake -DEINST_LCD_BREITE=20 ...). Out-of-range values stop the build.
#pragma once

#ifndef EINST_F1_MESSZEIT
#define EINST_F1_MESSZEIT 333  // gate length in gate ticks (about 1.0013 ms each)
#endif
#ifndef EINST_F1_TIMEOUT
#define EINST_F1_TIMEOUT 11000  // gate ticks without an edge before the measurement restarts
#endif
#ifndef EINST_F1_STELLEN
#define EINST_F1_STELLEN 7  // significant digits of every value text
#endif
#ifndef EINST_F1_VORTEILER_AKTIV
#define EINST_F1_VORTEILER_AKTIV 0  // 1: results are multiplied by EINST_F1_FAKTOR
#endif
#ifndef EINST_F1_FAKTOR
#define EINST_F1_FAKTOR 1  // factor of an external prescaler in front of F1
#endif
#ifndef EINST_F1_UPM_DIVISOR
#define EINST_F1_UPM_DIVISOR 1  // pulses per revolution for the rpm display
#endif
#ifndef EINST_LED_ZEIT
#define EINST_LED_ZEIT 50  // LED on-time per result, in gate ticks
#endif
#ifndef EINST_SER_AUSGABE_KANAL
#define EINST_SER_AUSGABE_KANAL 0  // serial value: 0 frequency, 1 period, 2 rpm
#endif
#ifndef EINST_ANZEIGE_FUNKTION
#define EINST_ANZEIGE_FUNKTION 0  // 0 F and P, 1 frequency, 2 period, 3 rpm; others fall back to 0
#endif
#ifndef EINST_NUR_MHZ
#define EINST_NUR_MHZ 0  // 1: frequency texts always in MHz
#endif
#ifndef EINST_ANZEIGE_FORMAT
#define EINST_ANZEIGE_FORMAT 0  // bit 0: exponent suffixes, bit 1: decimal comma
#endif
#ifndef EINST_LCD_BREITE
#define EINST_LCD_BREITE 16  // display columns: 16 or 20
#endif
#ifndef EINST_LCD_KONTRAST
#define EINST_LCD_KONTRAST 30  // contrast duty in percent, 0 to 50 (above 50 applied as 30)
#endif
#ifndef EINST_SER_AUSGABE_AN
#define EINST_SER_AUSGABE_AN 1  // 0: no result lines on the serial port until STReam ON
#endif
#ifndef EINST_LCD_VORHANDEN
#define EINST_LCD_VORHANDEN 1  // 0: no display fitted, the line writers send nothing
#endif
#ifndef EINST_F1_METHODE
#define EINST_F1_METHODE 0  // 0: two time stamps per gate, 1: least squares over every edge
#endif

// An evaluated interval runs from the last edge of one evaluation to the last
// of the next: less than a gate before the gate's end, the gate, and at most
// a timeout after it, so below 2 x gate + timeout. Its capture ticks must
// stay below 2^32, where the 32-bit time stamps wrap: 57.27 s at 300 MHz
// (114.5 s at 150 MHz), 57190 gate ticks of 1.001333 ms. Kept to 57000.
static_assert(EINST_F1_MESSZEIT >= 1 && EINST_F1_MESSZEIT <= 18000,
              "EINST_F1_MESSZEIT: gate length must be 1 to 18000 gate ticks");
static_assert(
    EINST_F1_TIMEOUT > EINST_F1_MESSZEIT && 2 * EINST_F1_MESSZEIT + EINST_F1_TIMEOUT <= 57000,
    "EINST_F1_TIMEOUT: must be longer than the gate, and 2 x gate + timeout at most 57000 gate ticks");
static_assert(EINST_F1_STELLEN >= 1 && EINST_F1_STELLEN <= 15,
              "EINST_F1_STELLEN: 1 to 15 significant digits");
static_assert(EINST_F1_VORTEILER_AKTIV == 0 || EINST_F1_VORTEILER_AKTIV == 1,
              "EINST_F1_VORTEILER_AKTIV: 0 or 1");
static_assert(EINST_F1_FAKTOR >= 1 && EINST_F1_FAKTOR <= 4294967295,
              "EINST_F1_FAKTOR: prescaler factor 1 to 2^32-1");
static_assert(EINST_F1_UPM_DIVISOR >= 1 && EINST_F1_UPM_DIVISOR <= 4294967295,
              "EINST_F1_UPM_DIVISOR: pulses per revolution 1 to 2^32-1");
static_assert(EINST_LED_ZEIT >= 0 && EINST_LED_ZEIT <= 100000, "EINST_LED_ZEIT: 0 to 100000 gate ticks");
static_assert(EINST_SER_AUSGABE_KANAL >= 0 && EINST_SER_AUSGABE_KANAL <= 2,
              "EINST_SER_AUSGABE_KANAL: 0 (F1), 1 (P1) or 2 (UPM1)");
static_assert(EINST_ANZEIGE_FUNKTION >= 0 && EINST_ANZEIGE_FUNKTION <= 127,
              "EINST_ANZEIGE_FUNKTION: 0 to 3 (4 to 127 fall back to 0 at run time)");
static_assert(EINST_NUR_MHZ == 0 || EINST_NUR_MHZ == 1, "EINST_NUR_MHZ: 0 or 1");
static_assert(EINST_ANZEIGE_FORMAT >= 0 && EINST_ANZEIGE_FORMAT <= 3, "EINST_ANZEIGE_FORMAT: 0 to 3");
static_assert(EINST_LCD_BREITE == 16 || EINST_LCD_BREITE == 20,
              "EINST_LCD_BREITE: only 16- and 20-column displays are supported");
static_assert(EINST_LCD_KONTRAST >= 0 && EINST_LCD_KONTRAST <= 255, "EINST_LCD_KONTRAST: 0 to 255");
static_assert(EINST_SER_AUSGABE_AN == 0 || EINST_SER_AUSGABE_AN == 1, "EINST_SER_AUSGABE_AN: 0 or 1");
static_assert(EINST_LCD_VORHANDEN == 0 || EINST_LCD_VORHANDEN == 1, "EINST_LCD_VORHANDEN: 0 or 1");
static_assert(EINST_F1_METHODE == 0 || EINST_F1_METHODE == 1,
              "EINST_F1_METHODE: 0 (two stamps) or 1 (least squares)");
