// Serial text output on UART0: one line per result, 115200 baud 8N1.

#include <cstdint>

#include "f_zaehler.h"
#include "reg_zugriff.h"
