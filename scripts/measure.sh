#!/usr/bin/env bash
# Budget figures of the firmware (not a test, not run by CI): memory use from
# the build, and from the real image on the emulated board stack high-water,
# processor cycles per result, DMA pauses and the board's speed; each goal
# with a PASS/MISS line. Takes a few minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
elf=${FW_ELF:-build/target/frequenzzaehler.elf}
bash scripts/install.sh build emu host-python
BAU_LEISE=1 NUR_TARGET=1 bash scripts/build.sh

pf() { if (($1)); then echo PASS; else echo MISS; fi; }

echo "== memory (build)"
bericht=$(python3 tools/speicherbericht.py build/target "$elf")
echo "$bericht"
flash=$(sed -n 's/^flash used: \([0-9]*\) bytes.*/\1/p' <<<"$bericht")
ram=$(sed -n 's/^static RAM: \([0-9]*\) bytes.*/\1/p' <<<"$bericht")
echo "GOAL flash <= 24 KB (24576 bytes): $(pf "flash <= 24576") ($flash)"
echo "GOAL static RAM <= 512 bytes, stack block apart: $(pf "ram <= 512") ($ram)"

echo
echo "== emulated board (exact emulated cycles)"
FW_ELF="$elf" node emu/tools/messwerte.js

echo
echo "== DMA channel 0 (18.75 MHz input)"
dma=$(FW_ELF="$elf" node emu/tools/dma_pause.js)
echo "$dma"
pause=$(sed -n 's/^DMA channel 0 paused.*max \([0-9]*\),.*/\1/p' <<<"$dma")
echo "GOAL DMA pause in get_time_count <= 16 cycles: $(pf "${pause:-999} <= 16") (max ${pause:-?})"
echo "  (completion to re-trigger: exception entry costs 0 cycles in rp2040js, add about 15 on silicon)"

echo
echo "== host program: its log against every line the board sent (1 kHz, LOG_MINUTEN=${LOG_MINUTEN:-1} min of device time)"
FW_ELF="$elf" node emu/tools/logtreue.js --minutes "${LOG_MINUTEN:-1}" || true
FW_ELF="$elf" node emu/tools/logtreue.js --minutes "${LOG_MINUTEN:-1}" --strap 15=low || true
echo "  (gate of 2 ticks, display left out: about 500 lines per device second, 60 % of the line)"
FW_ELF="$elf" node emu/tools/logtreue.js --minutes 0.5 --gate 2 || true
echo "  (result lines back to back at 115200 baud, the line's limit, for LOG_MINUTEN of wall time)"
node emu/tools/logtreue.js --wire --minutes "${LOG_MINUTEN:-1}" || true

echo
echo "== settings store: a save while measuring (18.75 MHz input at 150 MHz, 37.5 MHz at 300 MHz)"
for strap in "" --turbo; do
  FW_ELF="$elf" node emu/tools/speicher_messung.js $strap
done

echo
echo "== test suite"
if [[ -f build/test-wandzeit.txt ]]; then
  echo "wall time of the last scripts/test.sh run: $(cat build/test-wandzeit.txt)"
else
  echo "wall time of the test suite: not recorded (run scripts/test.sh)"
fi
