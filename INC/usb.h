// USB serial port on the chip's own USB controller (module usb_rp2040): a
// full-speed CDC-ACM device, /dev/ttyACM0 or COMx on the host. The same
// command lines as on UART0 come in here; replies go back here, and result
// lines go out while the host holds DTR and the USB stream is on.
//
// The host that stops reading never holds up the caller: a line that does
// not fit the transmit ring any more is dropped whole and counted.
#pragma once

#include <cstdint>

// PLL_USB at 48 MHz from the crystal (F_xtal), clk_usb, the controller; the
// pull-up goes on last, so a host sees the device only when it can answer.
void usb_init();
extern "C" void USBCTRL_IRQ_IRQHandler();

// A reply line: characters, then usb_zeile_ende() adds CR LF and hands it on.
void usb_zeichen(char c);
void usb_zeile_ende();
// A result line (CR LF added), sent only while the host holds DTR and
// usb_ausgabe_an is 1.
void usb_ergebnis(const char *s);
// The next byte the host sent; false if none. Room made here lets the host
// send again (it is answered NAK while the receive buffer is full).
bool usb_empfangen(uint8_t *c);
// True once after each bus reset: what the host had sent is dropped, and a
// line begun before it must be dropped too (it would run into the next).
bool usb_zurueckgesetzt();

extern int8_t usb_ausgabe_an;  // 0: no result lines on USB (the setting)
extern uint32_t usb_vid;       // vendor and product ID of the device descriptor (build options)
extern uint32_t usb_pid;
extern volatile uint32_t usb_verloren;     // lines dropped because the host did not take them
extern volatile uint8_t usb_konfiguriert;  // 1: a host has set the configuration
extern volatile uint8_t usb_dtr;           // 1: the host holds DTR (a program has the port open)

// Restarts into the boot ROM's USB drive (the ROM's reset_usb_boot, found
// through its function table); does not return.
[[noreturn]] void usb_boot_rom();
