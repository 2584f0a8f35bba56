// USB serial port: a full-speed CDC-ACM device on the chip's USB controller.
//
// Endpoint 0 answers the standard requests a host enumerates with and the
// three CDC line requests; every other request is answered with STALL.
// EP1 IN is the notification endpoint the CDC function must have (never
// sent on), EP2 OUT and EP2 IN carry the bytes, 64 per packet.
//
// Everything the controller reports is handled in its interrupt (lowest
// priority, like the UART's, handler in flash). While a settings record is
// written the interrupt is off: the controller answers NAK meanwhile and the
// host retries, so nothing is lost. The main loop only fills the transmit
// ring and empties the receive ring; it makes the interrupt pending when the
// IN endpoint has gone idle.

#include "usb.h"

#include <cstdint>

#include "befehle.h"
#include "einstellungen.h"
#include "haupt.h"
#include "reg_zugriff.h"
#include "speicher.h"

int8_t usb_ausgabe_an = EINST_USB_AUSGABE_AN;
uint32_t usb_vid = EINST_USB_VID;
uint32_t usb_pid = EINST_USB_PID;
volatile uint32_t usb_verloren = 0;
volatile uint8_t usb_konfiguriert = 0;
volatile uint8_t usb_dtr = 0;

namespace {

// ---- clock ------------------------------------------------------------------------

// 48 MHz from a 1200 MHz VCO (inside 750-1600 MHz) with both crystals.
constexpr uint32_t USB_VCO_MHZ = 1200;
constexpr uint32_t usb_fbdiv(uint32_t f_xtal) {
  return USB_VCO_MHZ / (f_xtal / 1000000);
}
static_assert(usb_fbdiv(12000000) == 100 && usb_fbdiv(10000000) == 120, "PLL_USB feedback divider");
static_assert(USB_VCO_MHZ / (5 * 5) == 48, "post dividers 5 x 5: 48 MHz");
constexpr uint32_t USB_PRIM = PLL_SYS::prim(5, 5);

// ---- descriptors -------------------------------------------------------------------

constexpr uint8_t lo(uint32_t v) {
  return static_cast<uint8_t>(v & 0xFFu);
}
constexpr uint8_t hi(uint32_t v) {
  return static_cast<uint8_t>((v >> 8) & 0xFFu);
}

constexpr uint32_t EP0_GROESSE = 64;
constexpr uint32_t PAKET = 64;           // bulk packets
constexpr uint32_t NOTIFY_GROESSE = 16;  // interrupt IN
constexpr uint32_t EP_NOTIFY = 1;        // 0x81
constexpr uint32_t EP_DATEN = 2;         // 0x02 and 0x82
constexpr uint32_t IF_KOMMUNIKATION = 0;
constexpr uint32_t IF_DATEN = 1;

// vendor and product ID (bytes 8-11) come from usb_vid and usb_pid
constexpr uint8_t GERAET[18] = {
    18,          1,              // bLength, DEVICE
    0x00,        0x02,           // bcdUSB 2.00
    0xEF,        0x02, 0x01,     // miscellaneous class, common class, IAD
    EP0_GROESSE,                 // bMaxPacketSize0
    0,           0,    0,    0,  // idVendor, idProduct
    0x00,        0x01,           // bcdDevice 1.00
    1,           2,    3,        // manufacturer, product, serial number strings
    1,                           // bNumConfigurations
};

constexpr uint32_t KONFIG_LAENGE = 9 + 8 + 9 + 5 + 5 + 4 + 5 + 7 + 9 + 7 + 7;
constexpr uint8_t KONFIGURATION[KONFIG_LAENGE] = {
    // configuration 1: two interfaces, bus-powered, 100 mA
    9,
    2,
    lo(KONFIG_LAENGE),
    hi(KONFIG_LAENGE),
    2,
    1,
    0,
    0x80,
    50,
    // interface association: interfaces 0 and 1 are one CDC function
    8,
    0x0B,
    IF_KOMMUNIKATION,
    2,
    0x02,
    0x02,
    0x00,
    0,
    // interface 0: communications, abstract control model, one endpoint
    9,
    4,
    IF_KOMMUNIKATION,
    0,
    1,
    0x02,
    0x02,
    0x00,
    0,
    // CDC header, version 1.20
    5,
    0x24,
    0x00,
    0x20,
    0x01,
    // call management: none by the device, data interface 1
    5,
    0x24,
    0x01,
    0x00,
    IF_DATEN,
    // abstract control management: line coding and control line state
    4,
    0x24,
    0x02,
    0x02,
    // union: interface 0 controls interface 1
    5,
    0x24,
    0x06,
    IF_KOMMUNIKATION,
    IF_DATEN,
    // EP1 IN, interrupt, 16 bytes, every 16 ms
    7,
    5,
    0x80 | EP_NOTIFY,
    0x03,
    NOTIFY_GROESSE,
    0,
    16,
    // interface 1: CDC data, two endpoints
    9,
    4,
    IF_DATEN,
    0,
    2,
    0x0A,
    0x00,
    0x00,
    0,
    // EP2 OUT and EP2 IN, bulk, 64 bytes
    7,
    5,
    EP_DATEN,
    0x02,
    lo(PAKET),
    hi(PAKET),
    0,
    7,
    5,
    0x80 | EP_DATEN,
    0x02,
    lo(PAKET),
    hi(PAKET),
    0,
};
static_assert(KONFIGURATION[KONFIG_LAENGE - 7] == 7 && KONFIGURATION[KONFIG_LAENGE - 5] == 0x82,
              "the last descriptor is EP2 IN");

constexpr uint8_t SPRACHEN[4] = {4, 3, 0x09, 0x04};  // English (United States)
constexpr const char *HERSTELLER = "Ravo";
constexpr const char *PRODUKT = "Varek-Tolum";

// ---- DPRAM ------------------------------------------------------------------------

constexpr uint32_t PUF_NOTIFY = USB_DPRAM::DATEN;      // 0x180
constexpr uint32_t PUF_AUS = USB_DPRAM::DATEN + 0x40;  // 0x1C0
constexpr uint32_t PUF_EIN = USB_DPRAM::DATEN + 0x80;  // 0x200
constexpr uint32_t dpram_offset(uint32_t adresse) {
  return adresse - USB_DPRAM::BASE;
}

// The controller runs on clk_usb: it must see a buffer control word's other
// bits before AVAILABLE, or it may send with the previous PID or length.
// Two passes of a volatile count take well over the 7 cycles of clk_sys per
// clk_usb cycle at 300 MHz.
void puffer_freigeben(uint32_t adresse, uint32_t wort) {
  reg_schreiben(adresse, wort);
  volatile uint32_t n = 2;
  while (n != 0) {
    n = n - 1;
  }
  reg_schreiben(adresse, wort | USB_DPRAM::PUF_AVAILABLE);
}

// Bytes into a DPRAM buffer, in whole words.
void puffer_schreiben(uint32_t ziel, const uint8_t *q, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (uint32_t b = 0; b < 4 && i + b < n; b++) {
      w |= static_cast<uint32_t>(q[i + b]) << (8 * b);
    }
    reg_schreiben(ziel + i, w);
  }
}

uint8_t puffer_byte(uint32_t quelle, uint32_t i) {
  return static_cast<uint8_t>(reg_lesen(quelle + (i & ~3u)) >> (8 * (i & 3u)));
}

// ---- rings ---------------------------------------------------------------------------

// Transmit: the main loop writes from sende_kopf on and hands a whole line
// over by moving sende_kopf; the interrupt takes from sende_ende.
constexpr uint32_t SENDE_GROESSE = 2048;
static_assert((SENDE_GROESSE & (SENDE_GROESSE - 1)) == 0, "indices run freely");
OHNE_ANFANGSWERT uint8_t sende_ring[SENDE_GROESSE];
volatile uint32_t sende_kopf = 0;  // main loop
volatile uint32_t sende_ende = 0;  // interrupt
uint32_t sende_offen = 0;          // main loop: end of the line being written
bool zeile_zu_lang = false;        // main loop: the line does not fit, it is dropped

// Receive: the interrupt writes, the main loop reads. The OUT endpoint is
// armed only while a whole packet fits.
constexpr uint32_t EMPFANG_GROESSE = 256;
static_assert((EMPFANG_GROESSE & (EMPFANG_GROESSE - 1)) == 0 && EMPFANG_GROESSE >= 2 * PAKET,
              "indices run freely; two packets fit");
OHNE_ANFANGSWERT uint8_t empfang_ring[EMPFANG_GROESSE];
volatile uint32_t empfang_kopf = 0;   // interrupt
volatile uint32_t empfang_ende = 0;   // main loop
volatile uint8_t zurueckgesetzt = 0;  // set by a bus reset, taken by usb_zurueckgesetzt()
volatile uint32_t kopf_beim_zuruecksetzen = 0;

// ---- device state (interrupt only, unless volatile) ------------------------------------

enum class stufe : uint8_t { RUHE, DATEN_EIN, DATEN_AUS, STATUS_EIN, STATUS_AUS };
stufe ep0_stufe = stufe::RUHE;
const uint8_t *ep0_quelle = nullptr;
uint32_t ep0_rest = 0;
bool ep0_nullpaket = false;  // the data stage ends with a zero-length packet
uint32_t ep0_pid = 0;
uint8_t ep0_anfrage = 0;  // request of an OUT data stage
uint8_t neue_adresse = 0;
bool adresse_offen = false;  // set the address once the status stage is done

uint32_t pid_ein = 0;  // next PID of EP2 IN, EP2 OUT
uint32_t pid_aus = 0;
volatile uint8_t ein_laeuft = 0;   // an EP2 IN packet is armed
volatile bool aus_bereit = false;  // EP2 OUT is armed
uint32_t ein_laenge = 0;           // bytes of the armed IN packet
bool ein_voll = false;             // the last IN packet was a full one
volatile bool schlaeft = false;    // the bus is suspended

// dwDTERate, bCharFormat, bParityType, bDataBits: 115200 8N1 until set
uint8_t leitung[7] = {0x00, 0xC2, 0x01, 0x00, 0, 0, 8};

OHNE_ANFANGSWERT uint8_t antwort[2 + 2 * 32];  // a string descriptor or a status reply

// ---- endpoint 0 ---------------------------------------------------------------------

void ep0_stall() {
  reg_setzen(USBCTRL::EP_STALL_ARM, USBCTRL::EP_STALL_ARM_EP0_IN | USBCTRL::EP_STALL_ARM_EP0_OUT);
  reg_schreiben(USB_DPRAM::ep_in_puffer_control(0), USB_DPRAM::PUF_STALL);
  reg_schreiben(USB_DPRAM::ep_out_puffer_control(0), USB_DPRAM::PUF_STALL);
  ep0_stufe = stufe::RUHE;
}

void ep0_paket_senden() {
  const uint32_t n = ep0_rest < EP0_GROESSE ? ep0_rest : EP0_GROESSE;
  puffer_schreiben(USB_DPRAM::EP0_PUFFER, ep0_quelle, n);
  ep0_quelle += n;
  ep0_rest -= n;
  puffer_freigeben(USB_DPRAM::ep_in_puffer_control(0), n | ep0_pid | USB_DPRAM::PUF_FULL);
  ep0_pid ^= USB_DPRAM::PUF_PID_DATA1;
}

// The status stage of an IN transfer: the host's zero-length OUT.
void status_aus() {
  ep0_stufe = stufe::STATUS_AUS;
  puffer_freigeben(USB_DPRAM::ep_out_puffer_control(0), USB_DPRAM::PUF_PID_DATA1);
}

// The status stage of a request without data or with OUT data.
void status_ein() {
  ep0_stufe = stufe::STATUS_EIN;
  puffer_freigeben(USB_DPRAM::ep_in_puffer_control(0), USB_DPRAM::PUF_PID_DATA1 | USB_DPRAM::PUF_FULL);
}

// An IN data stage of n bytes, cut to the host's wLength; a reply shorter
// than wLength that fills its last packet ends with a zero-length packet.
void ep0_senden(const uint8_t *daten, uint32_t n, uint32_t w_length) {
  if (w_length == 0) {
    status_ein();
    return;
  }
  const uint32_t laenge = n < w_length ? n : w_length;
  ep0_quelle = daten;
  ep0_rest = laenge;
  ep0_nullpaket = laenge < w_length && laenge % EP0_GROESSE == 0;
  ep0_pid = USB_DPRAM::PUF_PID_DATA1;
  ep0_stufe = stufe::DATEN_EIN;
  ep0_paket_senden();
}

void ep0_empfangen(uint8_t anfrage) {
  ep0_anfrage = anfrage;
  ep0_stufe = stufe::DATEN_AUS;
  puffer_freigeben(USB_DPRAM::ep_out_puffer_control(0), EP0_GROESSE | USB_DPRAM::PUF_PID_DATA1);
}

// A string descriptor from ASCII text (UTF-16LE).
uint32_t text_beschreibung(const char *s) {
  uint32_t n = 2;
  for (; *s != '\0' && n + 2 <= sizeof antwort; s++) {
    antwort[n++] = static_cast<uint8_t>(*s);
    antwort[n++] = 0;
  }
  antwort[0] = static_cast<uint8_t>(n);
  antwort[1] = 3;
  return n;
}

uint32_t seriennummer() {
  char t[2 * sizeof flash_kennung + 1];
  uint32_t n = 0;
  for (const uint8_t b : flash_kennung) {
    t[n++] = "0123456789ABCDEF"[b >> 4];
    t[n++] = "0123456789ABCDEF"[b & 15u];
  }
  t[n] = '\0';
  return text_beschreibung(t);
}

bool beschreibung_senden(uint32_t w_value, uint32_t w_length) {
  const uint32_t typ = w_value >> 8;
  const uint32_t index = w_value & 0xFFu;
  if (typ == 1 && index == 0) {
    for (uint32_t i = 0; i < sizeof GERAET; i++) {
      antwort[i] = GERAET[i];
    }
    antwort[8] = lo(usb_vid);
    antwort[9] = hi(usb_vid);
    antwort[10] = lo(usb_pid);
    antwort[11] = hi(usb_pid);
    ep0_senden(antwort, sizeof GERAET, w_length);
  } else if (typ == 2 && index == 0) {
    ep0_senden(KONFIGURATION, sizeof KONFIGURATION, w_length);
  } else if (typ == 3 && index <= 3) {
    uint32_t n = 0;
    if (index == 0) {
      ep0_senden(SPRACHEN, sizeof SPRACHEN, w_length);
      return true;
    }
    n = index == 1 ? text_beschreibung(HERSTELLER) : index == 2 ? text_beschreibung(PRODUKT) : seriennummer();
    ep0_senden(antwort, n, w_length);
  } else {
    return false;  // device qualifier and the rest: a full-speed device has none
  }
  return true;
}

// Does endpoint address `ep` (0x80 = IN) exist in the current state?
bool endpunkt_gibt_es(uint32_t ep) {
  if ((ep & 0x7Fu) == 0) {
    return (ep & ~0x80u) == 0;
  }
  return usb_konfiguriert != 0 && (ep == (0x80u | EP_NOTIFY) || ep == EP_DATEN || ep == (0x80u | EP_DATEN));
}

// ---- data endpoints ----------------------------------------------------------------------

void daten_endpunkte(bool an) {
  const uint32_t ein = USB_DPRAM::EP_ENABLE | USB_DPRAM::EP_INTERRUPT_PER_BUFF;
  reg_schreiben(USB_DPRAM::ep_in_puffer_control(EP_NOTIFY), 0);
  reg_schreiben(USB_DPRAM::ep_in_puffer_control(EP_DATEN), 0);
  reg_schreiben(USB_DPRAM::ep_out_puffer_control(EP_DATEN), 0);
  reg_schreiben(USB_DPRAM::ep_in_control(EP_NOTIFY),
                an ? ein | USB_DPRAM::EP_TYPE_INTERRUPT | dpram_offset(PUF_NOTIFY) : 0u);
  reg_schreiben(USB_DPRAM::ep_out_control(EP_DATEN),
                an ? ein | USB_DPRAM::EP_TYPE_BULK | dpram_offset(PUF_AUS) : 0u);
  reg_schreiben(USB_DPRAM::ep_in_control(EP_DATEN),
                an ? ein | USB_DPRAM::EP_TYPE_BULK | dpram_offset(PUF_EIN) : 0u);
  pid_ein = 0;
  pid_aus = 0;
  ein_laeuft = 0;
  aus_bereit = false;
  ein_voll = false;
}

// Takes the armed EP2 IN packet back. Returns true if it had gone out
// before the abort took hold.
bool ein_abbrechen() {
  const uint32_t bit = USBCTRL::in_bit(EP_DATEN);
  reg_setzen(USBCTRL::EP_ABORT, bit);
  while ((reg_lesen(USBCTRL::EP_ABORT_DONE) & bit) == 0) {
  }
  reg_schreiben(USB_DPRAM::ep_in_puffer_control(EP_DATEN), 0);
  reg_loeschen(USBCTRL::EP_ABORT, bit);
  reg_schreiben(USBCTRL::EP_ABORT_DONE, bit);
  ein_laeuft = 0;
  if ((reg_lesen(USBCTRL::BUFF_STATUS) & bit) != 0) {
    reg_schreiben(USBCTRL::BUFF_STATUS, bit);
    return true;
  }
  pid_ein ^= USB_DPRAM::PUF_PID_DATA1;  // not sent: its PID is the next one again
  return false;
}

// Lines not yet taken by the host are dropped: a program that opens the port
// gets fresh lines. An IN packet already armed is taken back first.
void sendungen_verwerfen() {
  if (ein_laeuft != 0) {
    ein_abbrechen();
  }
  ein_voll = false;
  sende_ende = sende_kopf;
}

void paket_senden() {
  const uint32_t ende = sende_ende;
  uint32_t n = sende_kopf - ende;
  if (n == 0 && !ein_voll) {
    return;
  }
  if (n > PAKET) {
    n = PAKET;
  }
  // a full packet with nothing behind it is followed by a zero-length one,
  // which ends the host's read at once
  uint8_t paket[PAKET];
  for (uint32_t i = 0; i < n; i++) {
    paket[i] = sende_ring[(ende + i) & (SENDE_GROESSE - 1)];
  }
  puffer_schreiben(PUF_EIN, paket, n);
  sende_ende = ende + n;
  ein_laenge = n;
  ein_voll = n == PAKET;
  ein_laeuft = 1;
  puffer_freigeben(USB_DPRAM::ep_in_puffer_control(EP_DATEN), n | pid_ein | USB_DPRAM::PUF_FULL);
  pid_ein ^= USB_DPRAM::PUF_PID_DATA1;
}

void empfang_freigeben() {
  if (EMPFANG_GROESSE - (empfang_kopf - empfang_ende) < PAKET) {
    return;  // NAK until the main loop has made room
  }
  aus_bereit = true;
  puffer_freigeben(USB_DPRAM::ep_out_puffer_control(EP_DATEN), PAKET | pid_aus);
}

void paket_empfangen() {
  aus_bereit = false;
  pid_aus ^= USB_DPRAM::PUF_PID_DATA1;
  const uint32_t n = reg_lesen(USB_DPRAM::ep_out_puffer_control(EP_DATEN)) & USB_DPRAM::PUF_LAENGE_MASKE;
  uint32_t kopf = empfang_kopf;
  for (uint32_t i = 0; i < n && i < PAKET; i++) {
    empfang_ring[kopf & (EMPFANG_GROESSE - 1)] = puffer_byte(PUF_AUS, i);
    kopf++;
  }
  empfang_kopf = kopf;
  if (n != 0) {
    befehle_anstehend = 1;
  }
}

void datenpfad_anstossen() {
  if (usb_konfiguriert == 0) {
    return;
  }
  if (ein_laeuft == 0) {
    paket_senden();
  }
  if (!aus_bereit) {
    empfang_freigeben();
  }
}

// ---- requests ---------------------------------------------------------------------------

void konfigurieren(uint32_t wert) {
  usb_dtr = 0;
  sendungen_verwerfen();
  daten_endpunkte(wert == 1);
  usb_konfiguriert = wert == 1 ? 1 : 0;
}

// CLEAR_FEATURE(ENDPOINT_HALT): no endpoint is ever halted, but the data
// toggle goes back to DATA0, also for a packet armed with the old one.
void halt_aufheben(uint32_t ep) {
  if (ep == EP_DATEN) {
    pid_aus = 0;
    if (aus_bereit) {
      puffer_freigeben(USB_DPRAM::ep_out_puffer_control(EP_DATEN), PAKET);
    }
  } else if (ep == (0x80u | EP_DATEN)) {
    const bool wieder = ein_laeuft != 0 && !ein_abbrechen();
    pid_ein = 0;
    if (wieder) {  // still in the buffer: armed again with DATA0
      ein_laeuft = 1;
      puffer_freigeben(USB_DPRAM::ep_in_puffer_control(EP_DATEN), ein_laenge | USB_DPRAM::PUF_FULL);
      pid_ein = USB_DPRAM::PUF_PID_DATA1;
    }
  }
}

bool linie_gueltig(const uint8_t *l) {
  const bool stopp = l[4] <= 2;
  const bool paritaet = l[5] <= 4;
  const bool bits = l[6] == 5 || l[6] == 6 || l[6] == 7 || l[6] == 8 || l[6] == 16;
  return stopp && paritaet && bits;
}

constexpr uint8_t GET_STATUS = 0;
constexpr uint8_t CLEAR_FEATURE = 1;
constexpr uint8_t SET_ADDRESS = 5;
constexpr uint8_t GET_DESCRIPTOR = 6;
constexpr uint8_t GET_CONFIGURATION = 8;
constexpr uint8_t SET_CONFIGURATION = 9;
constexpr uint8_t SET_LINE_CODING = 0x20;
constexpr uint8_t GET_LINE_CODING = 0x21;
constexpr uint8_t SET_CONTROL_LINE_STATE = 0x22;

constexpr uint32_t code(uint32_t typ, uint32_t anfrage) {
  return (typ << 8) | anfrage;
}

// Returns false for a request this device does not take (STALL).
bool anfrage_bearbeiten(uint32_t typ, uint32_t anfrage, uint32_t w_value, uint32_t w_index,
                        uint32_t w_length) {
  const uint32_t adresse = reg_lesen(USBCTRL::ADDR_ENDP) & 0x7Fu;
  switch (code(typ, anfrage)) {
    case code(0x80, GET_DESCRIPTOR):
      return beschreibung_senden(w_value, w_length);
    case code(0x80, GET_STATUS):
    case code(0x81, GET_STATUS):
    case code(0x82, GET_STATUS): {
      const bool ziel_da = typ == 0x80   ? w_index == 0
                           : typ == 0x81 ? usb_konfiguriert != 0 && w_index <= IF_DATEN
                                         : endpunkt_gibt_es(w_index);
      if (w_value != 0 || w_length != 2 || !ziel_da) {
        return false;
      }
      antwort[0] = 0;  // bus-powered, no remote wake-up; no endpoint halted
      antwort[1] = 0;
      ep0_senden(antwort, 2, w_length);
      return true;
    }
    case code(0x02, CLEAR_FEATURE):
      if (w_value != 0 || w_length != 0 || !endpunkt_gibt_es(w_index)) {
        return false;
      }
      halt_aufheben(w_index);
      status_ein();
      return true;
    case code(0x00, SET_ADDRESS):
      if (w_value > 127 || w_index != 0 || w_length != 0 || usb_konfiguriert != 0) {
        return false;
      }
      neue_adresse = static_cast<uint8_t>(w_value);
      adresse_offen = true;
      status_ein();
      return true;
    case code(0x80, GET_CONFIGURATION):
      if (w_value != 0 || w_index != 0 || w_length != 1 || adresse == 0) {
        return false;
      }
      antwort[0] = usb_konfiguriert;
      ep0_senden(antwort, 1, w_length);
      return true;
    case code(0x00, SET_CONFIGURATION):
      if (w_value > 1 || w_index != 0 || w_length != 0 || adresse == 0) {
        return false;
      }
      konfigurieren(w_value);
      status_ein();
      return true;
    case code(0x21, SET_LINE_CODING):
      if (w_index != IF_KOMMUNIKATION || w_length != sizeof leitung || w_value != 0 ||
          usb_konfiguriert == 0) {
        return false;
      }
      ep0_empfangen(SET_LINE_CODING);
      return true;
    case code(0xA1, GET_LINE_CODING):
      if (w_index != IF_KOMMUNIKATION || w_length != sizeof leitung || w_value != 0 ||
          usb_konfiguriert == 0) {
        return false;
      }
      ep0_senden(leitung, sizeof leitung, w_length);
      return true;
    case code(0x21, SET_CONTROL_LINE_STATE): {
      if (w_index != IF_KOMMUNIKATION || w_length != 0 || w_value > 3 || usb_konfiguriert == 0) {
        return false;
      }
      const uint8_t dtr = (w_value & 1u) != 0 ? 1 : 0;
      if (dtr != usb_dtr) {
        sendungen_verwerfen();
        usb_dtr = dtr;
      }
      status_ein();
      return true;
    }
    default:
      return false;
  }
}

void setup_bearbeiten() {
  const uint32_t w0 = reg_lesen(USB_DPRAM::SETUP);
  const uint32_t w1 = reg_lesen(USB_DPRAM::SETUP + 4);
  // a SETUP ends whatever transfer ran on EP0, and the hardware has
  // disarmed its STALL
  reg_schreiben(USB_DPRAM::ep_in_puffer_control(0), 0);
  reg_schreiben(USB_DPRAM::ep_out_puffer_control(0), 0);
  ep0_stufe = stufe::RUHE;
  adresse_offen = false;
  if (!anfrage_bearbeiten(w0 & 0xFFu, (w0 >> 8) & 0xFFu, w0 >> 16, w1 & 0xFFFFu, w1 >> 16)) {
    ep0_stall();
  }
}

void ep0_ein_fertig() {
  if (ep0_stufe == stufe::DATEN_EIN) {
    if (ep0_rest > 0) {
      ep0_paket_senden();
    } else if (ep0_nullpaket) {
      ep0_nullpaket = false;
      ep0_paket_senden();
    } else {
      status_aus();
    }
  } else if (ep0_stufe == stufe::STATUS_EIN) {
    ep0_stufe = stufe::RUHE;
    if (adresse_offen) {
      adresse_offen = false;
      reg_schreiben(USBCTRL::ADDR_ENDP, neue_adresse);
    }
  }
}

void ep0_aus_fertig() {
  const uint32_t n = reg_lesen(USB_DPRAM::ep_out_puffer_control(0)) & USB_DPRAM::PUF_LAENGE_MASKE;
  if (ep0_stufe == stufe::DATEN_AUS && ep0_anfrage == SET_LINE_CODING) {
    uint8_t neu[sizeof leitung] = {};
    for (uint32_t i = 0; i < sizeof neu; i++) {
      neu[i] = puffer_byte(USB_DPRAM::EP0_PUFFER, i);
    }
    if (n != sizeof leitung || !linie_gueltig(neu)) {
      ep0_stall();  // more or fewer bytes than announced, or no valid line
      return;
    }
    for (uint32_t i = 0; i < sizeof neu; i++) {
      leitung[i] = neu[i];
    }
    status_ein();
  } else if (ep0_stufe == stufe::STATUS_AUS) {
    ep0_stufe = stufe::RUHE;
    if (n != 0) {
      ep0_stall();  // a status stage carries no data
    }
  }
}

void bus_zuruecksetzen() {
  reg_schreiben(USBCTRL::ADDR_ENDP, 0);
  reg_schreiben(USBCTRL::EP_STALL_ARM, 0);
  reg_schreiben(USB_DPRAM::ep_in_puffer_control(0), 0);
  reg_schreiben(USB_DPRAM::ep_out_puffer_control(0), 0);
  usb_dtr = 0;
  sendungen_verwerfen();
  daten_endpunkte(false);
  usb_konfiguriert = 0;
  reg_schreiben(USBCTRL::BUFF_STATUS, 0xFFFFFFFFu);
  ep0_stufe = stufe::RUHE;
  adresse_offen = false;
  schlaeft = false;
  // the main loop drops what came before (it owns empfang_ende)
  kopf_beim_zuruecksetzen = empfang_kopf;
  zurueckgesetzt = 1;
  befehle_anstehend = 1;
}

}  // namespace

// ---- set-up -------------------------------------------------------------------------------

void usb_init() {
  reset_freigeben(RESETS::PLL_USB);
  reg_schreiben(PLL_USB::CS, 1);  // REFDIV 1
  reg_schreiben(PLL_USB::FBDIV_INT, usb_fbdiv(F_xtal));
  reg_loeschen(PLL_USB::PWR, PLL_SYS::PWR_PD | PLL_SYS::PWR_VCOPD);
  while ((reg_lesen(PLL_USB::CS) & PLL_SYS::CS_LOCK) == 0) {
  }
  reg_schreiben(PLL_USB::PRIM, USB_PRIM);
  reg_loeschen(PLL_USB::PWR, PLL_SYS::PWR_POSTDIVPD);
  reg_schreiben(CLOCKS::CLK_USB_CTRL, CLOCKS::CLK_ENABLE);  // AUXSRC 0: PLL_USB

  reset_freigeben(RESETS::USBCTRL);
  for (uint32_t a = USB_DPRAM::BASE; a < USB_DPRAM::BASE + USB_DPRAM::GROESSE; a += 4) {
    reg_schreiben(a, 0);
  }
  reg_schreiben(USBCTRL::USB_MUXING, USBCTRL::USB_MUXING_TO_PHY | USBCTRL::USB_MUXING_SOFTCON);
  reg_schreiben(USBCTRL::USB_PWR, USBCTRL::USB_PWR_VBUS_DETECT | USBCTRL::USB_PWR_VBUS_DETECT_OVERRIDE_EN);
  reg_schreiben(USBCTRL::MAIN_CTRL, USBCTRL::MAIN_CTRL_CONTROLLER_EN);
  reg_schreiben(USBCTRL::SIE_CTRL, USBCTRL::SIE_CTRL_EP0_INT_1BUF);
  reg_schreiben(USBCTRL::INTE, USBCTRL::INT_SETUP_REQ | USBCTRL::INT_BUS_RESET | USBCTRL::INT_BUFF_STATUS |
                                   USBCTRL::INT_DEV_SUSPEND | USBCTRL::INT_DEV_RESUME_FROM_HOST);
  nvic_freigeben(USBCTRL_IRQ_IRQn, 0xC0);
  reg_setzen(USBCTRL::SIE_CTRL, USBCTRL::SIE_CTRL_PULLUP_EN);
}

// Bus reset first (it ends everything), then finished buffers (among them
// the status stage of SET_ADDRESS, which must take effect before the next
// SETUP), then a new SETUP.
extern "C" void USBCTRL_IRQ_IRQHandler() {
  const uint32_t ints = reg_lesen(USBCTRL::INTS);
  if ((ints & USBCTRL::INT_BUS_RESET) != 0) {
    reg_schreiben(USBCTRL::SIE_STATUS, USBCTRL::SIE_STATUS_BUS_RESET);
    bus_zuruecksetzen();
  }
  if ((ints & USBCTRL::INT_BUFF_STATUS) != 0) {
    const uint32_t fertig = reg_lesen(USBCTRL::BUFF_STATUS);
    reg_schreiben(USBCTRL::BUFF_STATUS, fertig);
    if ((fertig & USBCTRL::in_bit(0)) != 0) {
      ep0_ein_fertig();
    }
    if ((fertig & USBCTRL::out_bit(0)) != 0) {
      ep0_aus_fertig();
    }
    if ((fertig & USBCTRL::in_bit(EP_DATEN)) != 0 && ein_laeuft != 0) {
      ein_laeuft = 0;
    }
    if ((fertig & USBCTRL::out_bit(EP_DATEN)) != 0 && aus_bereit) {
      paket_empfangen();
    }
  }
  if ((ints & USBCTRL::INT_SETUP_REQ) != 0) {
    reg_schreiben(USBCTRL::SIE_STATUS, USBCTRL::SIE_STATUS_SETUP_REC);
    setup_bearbeiten();
  }
  if ((ints & USBCTRL::INT_DEV_SUSPEND) != 0) {
    reg_schreiben(USBCTRL::SIE_STATUS, USBCTRL::SIE_STATUS_SUSPENDED);
    schlaeft = true;
  }
  if ((ints & USBCTRL::INT_DEV_RESUME_FROM_HOST) != 0) {
    reg_schreiben(USBCTRL::SIE_STATUS, USBCTRL::SIE_STATUS_RESUME);
    schlaeft = false;
  }
  datenpfad_anstossen();
  dsb_barriere();
}

// ---- the main loop's side ---------------------------------------------------------------

void usb_zeichen(char c) {
  if (sende_offen - sende_ende >= SENDE_GROESSE) {
    zeile_zu_lang = true;
    return;
  }
  sende_ring[sende_offen & (SENDE_GROESSE - 1)] = static_cast<uint8_t>(c);
  sende_offen++;
}

void usb_zeile_ende() {
  usb_zeichen('\r');
  usb_zeichen('\n');
  if (zeile_zu_lang || usb_konfiguriert == 0) {
    zeile_zu_lang = false;
    sende_offen = sende_kopf;
    usb_verloren = usb_verloren + 1;
    return;
  }
  sende_kopf = sende_offen;
  if (ein_laeuft == 0) {
    reg_schreiben(NVIC::ISPR, 1u << USBCTRL_IRQ_IRQn);  // the interrupt arms the IN endpoint
  }
}

void usb_ergebnis(const char *s) {
  if (usb_ausgabe_an == 0 || usb_dtr == 0 || usb_konfiguriert == 0 || schlaeft) {
    return;
  }
  for (; *s != '\0'; s++) {
    usb_zeichen(*s);
  }
  usb_zeile_ende();
}

bool usb_zurueckgesetzt() {
  if (zurueckgesetzt == 0) {
    return false;
  }
  zurueckgesetzt = 0;
  const uint32_t kopf = kopf_beim_zuruecksetzen;
  if (static_cast<int32_t>(kopf - empfang_ende) > 0) {
    empfang_ende = kopf;  // what came after the reset stays
  }
  if (!aus_bereit) {
    reg_schreiben(NVIC::ISPR, 1u << USBCTRL_IRQ_IRQn);  // room again: the interrupt arms OUT
  }
  return true;
}

bool usb_empfangen(uint8_t *c) {
  const uint32_t ende = empfang_ende;
  if (ende == empfang_kopf) {
    return false;
  }
  *c = empfang_ring[ende & (EMPFANG_GROESSE - 1)];
  empfang_ende = ende + 1;
  if (!aus_bereit && EMPFANG_GROESSE - (empfang_kopf - (ende + 1)) == PAKET) {
    reg_schreiben(NVIC::ISPR, 1u << USBCTRL_IRQ_IRQn);  // room for a packet again: the interrupt arms OUT
  }
  return true;
}

// The boot ROM's function table: its address at 0x14, the lookup function's
// at 0x18 (halfwords); a function is found by its two-letter code.
[[noreturn]] void usb_boot_rom() {
  using suche_t = uint32_t (*)(uint32_t tabelle, uint32_t code);
  using usb_boot_t = void (*)(uint32_t aktivitaet_pin_maske, uint32_t schnittstellen_aus);
  constexpr uint32_t ROM_FUNKTIONEN = 0x14;
  constexpr uint32_t ROM_SUCHE = 0x18;
  constexpr uint32_t CODE_UB = 'U' | ('B' << 8);
  constexpr uint32_t LED_MASKE = 1u << 25;  // the ROM lights the LED while the drive is used
  irq_sperren();  // the ROM waits for the watchdog with interrupts still able to run
  // the compiler takes addresses this low for a null pointer's neighbours
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const uint32_t tabelle = reg_lesen(ROM_FUNKTIONEN) & 0xFFFFu;
  const uint32_t suche_adresse = reg_lesen(ROM_SUCHE) & 0xFFFFu;
#pragma GCC diagnostic pop
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
  const auto suche = reinterpret_cast<suche_t>(static_cast<uintptr_t>(suche_adresse));
  const uint32_t adresse = suche(tabelle, CODE_UB);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
  reinterpret_cast<usb_boot_t>(static_cast<uintptr_t>(adresse))(LED_MASKE, 0);
  for (;;) {
  }
}
