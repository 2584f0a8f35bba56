// The case table on the host: one text per line, in case order; with -v
// each line also shows the inputs. The target test image writes the same
// texts into RAM, and the emulated-board test compares them.
#include <cstdio>
#include <cstring>

#include "format_faelle.h"

int main(int argc, char **argv) {
  const bool ausfuehrlich = argc > 1 && std::strcmp(argv[1], "-v") == 0;
  for (int i = 0; i < format_tabelle::FAELLE; i++) {
    const format_tabelle::Fall f = format_tabelle::fall(i);
    char s[TEXT_PUFFER];
    format_tabelle::text(f, s);
    if (ausfuehrlich) {
      std::printf("%4d x=%.17g art=%d stellen=%d format=%d nur_MHz=%d kopf=%d breite=%d |", i, f.x, f.art,
                  f.stellen, f.format, f.mhz, f.kopf, f.breite);
    }
    std::printf("%s\n", s);
  }
  return 0;
}
