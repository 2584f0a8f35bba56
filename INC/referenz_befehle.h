// Commands of the time base correction (module referenz_befehle_rp2040), for
// the command table in SRC/befehle_rp2040.cpp:
//   [SENSe:]ROSCillator:CORRection <ppb>|MIN|MAX|DEF, ...?   the correction
//   [SENSe:]ROSCillator:CORRection:UNCertainty?             its standard uncertainty
//   [SENSe:]ROSCillator:CORRection:SOURce?                  where it came from
//   [SENSe:]ROSCillator:PPS?                                1PPS state, window
//   [SENSe:]ROSCillator:PPS:REJected?                       1PPS pulses rejected
//   CALibration:ROSCillator <Hz>[,<results>], ...?          calibration on F1
#pragma once

#include <cstdint>

struct befehl_aufruf;

constexpr uint32_t KAL_ANZAHL_VORGABE = 300;  // results of a calibration: about 100 s at the default gate
constexpr uint32_t KAL_ANZAHL_MAX = 100000;

void rosc_korrektur(const befehl_aufruf &a);
void rosc_unsicherheit(const befehl_aufruf &a);
void rosc_quelle(const befehl_aufruf &a);
void rosc_pps(const befehl_aufruf &a);
void rosc_pps_verworfen(const befehl_aufruf &a);
void kal_rosc(const befehl_aufruf &a);
