// Target test image: the firmware modules with a main of its own. It brings
// the chip up as the firmware does (clocks, straps, timer, UART0), sends two
// lines, then writes the texts of the whole case table into format_texte and
// stops in zieltest_fertig. The emulated-board tests read the wire and RAM.
#include "format_faelle.h"
#include "haupt.h"
#include "usart0.h"

char format_texte[format_tabelle::FAELLE][TEXT_PUFFER];

// Stop marks for the emulated-board tests; noinline so each has an address.
__attribute__((noinline)) void tabelle_rechnen() {
  for (int i = 0; i < format_tabelle::FAELLE; i++) {
    format_tabelle::text(format_tabelle::fall(i), format_texte[i]);
  }
}

__attribute__((noinline, noreturn)) void zieltest_fertig() {
  for (;;) {
  }
}

int main() {
  init_clock();
  teste_10MHz();
  teste_turbo();
  init_timer();
  init_uart0();
  char s[TEXT_PUFFER];
  wandel_Fx("", 1000.0, WANDEL_F, s, 7, anzeige_text_form());
  sende_str0(s);
  sende_str0("");
  tabelle_rechnen();
  zieltest_fertig();
}
