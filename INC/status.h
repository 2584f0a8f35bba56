// Status reporting (module status_rp2040): the status byte, the standard
// event status register with its enable, the service request enable, and
// the OPERation and QUEStionable condition / event / enable registers.
//
// An event register latches the positive transitions of its condition (or,
// for the standard event register, the events themselves) until it is read
// or *CLS clears it. A summary bit of the status byte is set while an event
// register has a bit set that its enable lets through; RQS (bit 6) while the
// status byte has a bit set that *SRE lets through.
#pragma once

#include <cstdint>

#include "befehle.h"

// status byte (*STB?)
constexpr uint8_t STB_FEHLER = 1u << 2;     // the error queue is not empty
constexpr uint8_t STB_QUES = 1u << 3;       // QUEStionable summary
constexpr uint8_t STB_NACHRICHT = 1u << 4;  // MAV: a reply of this line waits to be ended
constexpr uint8_t STB_ESB = 1u << 5;        // standard event summary
constexpr uint8_t STB_RQS = 1u << 6;        // request service (master summary)
constexpr uint8_t STB_OPER = 1u << 7;       // OPERation summary

// standard event status register (*ESR?)
constexpr uint8_t ESR_OPC = 1u << 0;      // operation complete (*OPC)
constexpr uint8_t ESR_ABFRAGE = 1u << 2;  // query error (-400 ... -499)
constexpr uint8_t ESR_GERAET = 1u << 3;   // device-specific error (-300 ... -399)
constexpr uint8_t ESR_AUSF = 1u << 4;     // execution error (-200 ... -299)
constexpr uint8_t ESR_BEFEHL = 1u << 5;   // command error (-100 ... -199)
constexpr uint8_t ESR_EIN = 1u << 7;      // power on

// OPERation condition bits
constexpr uint16_t OPER_KALIBRIERT = 1u << 0;  // a calibration of the time base runs
constexpr uint16_t OPER_MISST = 1u << 4;       // the trigger system takes readings
constexpr uint16_t OPER_WARTET = 1u << 5;      // the trigger system waits for a trigger

// QUEStionable condition bits
constexpr uint16_t QUES_REFERENZ = 1u << 2;     // a 1PPS was seen and the time base is not locked to it
constexpr uint16_t QUES_UEBERLAUF = 1u << 5;    // the latest result is over-range
constexpr uint16_t QUES_KEIN_SIGNAL = 1u << 9;  // no result since the measurement (re)started
constexpr uint16_t QUES_SPEICHER = 1u << 14;    // the reading memory overwrote readings not yet read

// Conditions taken from the other modules, their rising edges latched.
void status_aktualisieren();
// An error was queued: sets its class's bit in the standard event register.
void status_fehler(int16_t nummer);
// Event bits that are no conditions (the over-range of a single result, the
// memory overflow): latched into the QUEStionable event register at once.
void status_ques_ereignis(uint16_t bits);
// *OPC: sets operation complete in the standard event register.
void status_opc();
// *CLS: event registers cleared (the enables stay).
void status_loeschen();
// The status byte as *STB? reads it (conditions brought up to date first).
uint8_t status_byte();

// handlers (BEFEHLE[] in SRC/befehle_rp2040.cpp)
void stat_ese(const befehl_aufruf &a);
void stat_esr(const befehl_aufruf &a);
void stat_sre(const befehl_aufruf &a);
void stat_stb(const befehl_aufruf &a);
void stat_tst(const befehl_aufruf &a);
void stat_oper_ereignis(const befehl_aufruf &a);
void stat_oper_zustand(const befehl_aufruf &a);
void stat_oper_freigabe(const befehl_aufruf &a);
void stat_ques_ereignis(const befehl_aufruf &a);
void stat_ques_zustand(const befehl_aufruf &a);
void stat_ques_freigabe(const befehl_aufruf &a);
void stat_preset(const befehl_aufruf &a);
void syst_err_alle(const befehl_aufruf &a);
