#!/usr/bin/env bash
# Budget figures of the firmware (not a test, not run by CI): memory use from
# the build, and from the real image on the emulated board stack high-water,
# processor cycles per result, DMA pauses, the board's and the bench's speed;
# each goal with a PASS/MISS line. The figures also go into the marked blocks
# of the pages in docs/, so the documentation shows measured figures only.
#
#   scripts/measure.sh [--no-readme] [PART ...]      parts: see `teile` (default: all)
#
# --no-readme, or FW_ELF=<image> (another image): docs/ is left alone.
#
# Adding a figure: a part is a function teil_NAME below, listed in `teile`.
# It prints its figures and writes each block as "$MESS_DIR/BLOCK.md" (node
# tools: emu/tools/messblock.js; python or shell: any markdown). One page in
# docs/ carries the two marker lines where the block belongs:
#   <!-- messwerte BLOCK -->
#   <!-- /messwerte BLOCK -->
# Each block gets a line saying when and on which commit it was measured; land
# that commit as it is (a rebase gives it another id, and the stamp would no
# longer resolve in main's history: test doku).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

teile=(speicher board dma funktionen hochaufloesung genauigkeit verhaeltnis logtreue sichern stromausfall referenz befehle instrument flut empfang usb eingang2 bench beispiel tempo gleichlauf tests)

readme=1
wahl=()
for a in "$@"; do
  case $a in
    --no-readme) readme=0 ;;
    -h | --help) sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) [[ " ${teile[*]} " == *" $a "* ]] || { echo "measure: unknown part '$a' (parts: ${teile[*]})" >&2; exit 2; }
       wahl+=("$a") ;;
  esac
done
((${#wahl[@]})) || wahl=("${teile[@]}")
[[ -n ${FW_ELF:-} ]] && readme=0
FW_ELF=$(realpath -m "${FW_ELF:-build/target/frequenzzaehler.elf}")
export FW_ELF

bash scripts/install.sh build emu host-python
BAU_LEISE=1 NUR_TARGET=1 bash scripts/build.sh

pf() { if (($1)); then echo PASS; else echo MISS; fi; }
gruppiert() { sed ':a;s/\B[0-9]\{3\}\>/ &/;ta' <<<"$1"; }

teil_speicher() {
  echo "== memory (build)"
  local bericht flash ram pfad
  bericht=$(/usr/bin/python3 tools/speicherbericht.py build/target "$FW_ELF")
  echo "$bericht"
  flash=$(sed -n 's/^flash used: \([0-9]*\) bytes.*/\1/p' <<<"$bericht")
  ram=$(sed -n 's/^static RAM: \([0-9]*\) bytes.*/\1/p' <<<"$bericht")
  pfad=$(sed -n 's/^  starte_firmware: \([0-9]*\) bytes[^:]*: \(.*\)/\1|\2/p' <<<"$bericht")
  # with every capability: 2 MB of flash and 264 KB of RAM leave room; the
  # goals guard against runaway growth
  echo "GOAL flash <= 64 KB (65536 bytes): $(pf "flash <= 65536") ($flash)"
  echo "GOAL static RAM <= 8 KB (8192 bytes), stack block apart: $(pf "ram <= 8192") ($ram)"
  {
    echo "| Figure | Value | Goal |"
    echo "|---|---|---|"
    echo "| flash | $(gruppiert "$flash") bytes ($(awk "BEGIN{printf \"%.1f\", $flash/1024}") KB) | ≤ 64 KB: $(pf "flash <= 65536") |"
    echo "| static RAM (stack block apart) | $(gruppiert "$ram") bytes ($(awk "BEGIN{printf \"%.1f\", $ram/1024}") KB) | ≤ 8 KB: $(pf "ram <= 8192") |"
    echo "| static stack, deepest path | ${pfad%%|*} bytes ($(sed 's/ [0-9]*\( >\|$\)/\1/g; s/{anonymous}:://g' <<<"${pfad#*|}")), library calls not counted | |"
  } >"$MESS_DIR/speicher.md"
}

teil_board() {
  echo "== emulated board (exact emulated cycles)"
  node emu/tools/messwerte.js
}

teil_dma() {
  echo "== DMA channel 0 (18.75 MHz input)"
  local dma pause luecke
  dma=$(node emu/tools/dma_pause.js)
  echo "$dma"
  pause=$(sed -n 's/^DMA channel 0 paused.*max \([0-9]*\),.*/\1/p' <<<"$dma")
  luecke=$(sed -n 's/^completion to re-trigger.*min \([0-9]*\), max \([0-9]*\),.*/\1–\2/p' <<<"$dma")
  echo "GOAL DMA pause in get_time_count <= 16 cycles: $(pf "${pause:-999} <= 16") (max ${pause:-?})"
  echo "  (completion to re-trigger: exception entry costs 0 cycles in rp2040js, add about 15 on silicon)"
  {
    echo "| Figure | Value | Goal |"
    echo "|---|---|---|"
    echo "| DMA channel 0 paused in get_time_count | ${pause:-?} cycles | ≤ 16: $(pf "${pause:-999} <= 16") |"
    echo "| DMA completion to re-trigger | ${luecke:-?} cycles (+ about 15 entry on silicon) | |"
  } >"$MESS_DIR/dma.md"
}

teil_logtreue() {
  echo "== host program: its log against every line the board sent (1 kHz, LOG_MINUTEN=${LOG_MINUTEN:-1} min of device time)"
  {
    echo '```'
    echo "1 kHz, default gate, ${LOG_MINUTEN:-1} min of device time at 150 MHz, then at 300 MHz (strap 15 low):"
    node emu/tools/logtreue.js --minutes "${LOG_MINUTEN:-1}" 2>&1 || true
    node emu/tools/logtreue.js --minutes "${LOG_MINUTEN:-1}" --strap 15=low 2>&1 || true
    echo "gate of 2 ticks, display left out (about 500 lines per device second, 60 % of the line):"
    node emu/tools/logtreue.js --minutes 0.5 --gate 2 2>&1 || true
    echo "result lines back to back at 115200 baud, the line's limit, for ${LOG_MINUTEN:-1} min of wall time:"
    node emu/tools/logtreue.js --wire --minutes "${LOG_MINUTEN:-1}" 2>&1 || true
    echo '```'
  } | tee "$MESS_DIR/logtreue.md"
}

teil_hochaufloesung() {
  echo "== high resolution, least squares (F1_methode 1)"
  { echo '```'; node emu/tools/hochaufloesung.js kosten pause 2>&1; echo '```'; } | tee "$MESS_DIR/hochaufloesung-kosten.md"
  echo "-- both methods on the emulated board (jitter for inputs up to HR_JITTER_BIS=${HR_JITTER_BIS:-100000} Hz)"
  HR_JITTER_BIS=${HR_JITTER_BIS:-100000} node emu/tools/hochaufloesung.js vergleich | tee "$MESS_DIR/hochaufloesung.md"
  echo "-- both methods on the capture model (build/host/hr_modell: the firmware's fit on modelled time stamps)"
  cmake --preset host >/dev/null && cmake --build --preset host --target hr_modell >/dev/null
  build/host/hr_modell "${HR_TORE:-20}" | tee "$MESS_DIR/hochaufloesung-modell.md"
}

teil_genauigkeit() {
  echo "== least squares: what a user reads against the uncertainty stated with it (capture model sweep,"
  echo "   GENAU_EINGAENGE=${GENAU_EINGAENGE:-24} inputs per clock and gate; about a minute on 4 cores)"
  cmake --preset host >/dev/null && cmake --build --preset host --target hr_modell >/dev/null
  build/host/hr_modell sweep "${GENAU_EINGAENGE:-24}" 4 | tee "$MESS_DIR/genauigkeit.md"
}

teil_verhaeltnis() {
  echo "== least squares: inputs near a ratio of the capture tick (capture model at both clocks and gates,"
  echo "   then its worst inputs and the twin pairs on the emulated board; about two minutes on 4 cores)"
  cmake --preset host >/dev/null && cmake --build --preset host --target hr_modell >/dev/null
  local modell
  modell=$(build/host/hr_modell verhaeltnis 4)
  {
    grep -v '^board' <<<"$modell"
    echo
    node emu/tools/verhaeltnis.js <<<"$modell"
  } | tee "$MESS_DIR/verhaeltnis.md"
}

teil_sichern() {
  echo "== settings store: a save while measuring (18.75 MHz input at 150 MHz, 37.5 MHz at 300 MHz)"
  local strap
  {
    echo '```'
    for strap in "" --turbo; do
      node emu/tools/speicher_messung.js $strap 2>&1
    done
    echo '```'
  } | tee "$MESS_DIR/sichern.md"
}

teil_stromausfall() {
  echo "== settings store: power cuts (STROM_PUNKTE=${STROM_PUNKTE:-2000} instants, STROM_SEEDS=${STROM_SEEDS:-3} seeds; minutes)"
  {
    echo '```'
    echo "node emu/tools/stromausfall.js --punkte ${STROM_PUNKTE:-2000} --seeds ${STROM_SEEDS:-3}"
    node emu/tools/stromausfall.js --punkte "${STROM_PUNKTE:-2000}" --seeds "${STROM_SEEDS:-3}" 2>&1 | tail -n 12 || true
    echo '```'
  } | tee "$MESS_DIR/stromausfall.md"
}

teil_referenz() {
  echo "== time base: 1PPS and calibration (parallel runs of REFERENZ_DAUER s of 1PPS, default 1000: long)"
  node emu/tools/referenz_mess.js ${REFERENZ_DAUER:+--dauer "$REFERENZ_DAUER"}
}

teil_befehle() {
  echo "== command interface: reply latency at both clocks, the idle test, stack of command processing"
  node emu/tools/befehle_latenz.js
  echo "  (processor time per accepted result with the interface idle: part board; FW_ELF=<an image"
  echo "   without the command module> measures the figure to compare)"
}

teil_funktionen() {
  echo "== pulse width, duty cycle, totalize: single pulses, duty cycle of 1 kHz over 1 s, totalize for"
  echo "   FUNKTIONEN_SEKUNDEN=${FUNKTIONEN_SEKUNDEN:-60} s at each input up to the limit, cycles per result"
  node emu/tools/funktionen_mess.js
}

teil_instrument() {
  echo "== instrument commands: query latency, readings into the reading memory at 1 ms gates, cycles per result with statistics"
  node emu/tools/instrument_mess.js
}

teil_flut() {
  echo "== command interface: a flood at full baud for FLUT_SEKUNDEN=${FLUT_SEKUNDEN:-60} s of device time"
  echo "   (about 25 s of wall time per device second on an idle machine)"
  node emu/tools/befehle_flut.js --seconds "${FLUT_SEKUNDEN:-60}" || true
}

teil_empfang() {
  echo "== commands while the main loop is held up: reply latency with a working and a stuck display and"
  echo "   during a save, lines lost in an EMPFANG_SEKUNDEN=${EMPFANG_SEKUNDEN:-10} s flood with three saves"
  node emu/tools/empfang_messung.js --flood-seconds "${EMPFANG_SEKUNDEN:-10}"
}

teil_usb() {
  echo "== USB serial port: enumeration, reply latency, USB_SEKUNDEN=${USB_SEKUNDEN:-30} s of 1 ms gates, cycles per result"
  node emu/tools/usb_messung.js
}

teil_eingang2() {
  echo "== second input F2: time interval single-shot and averaged, ratio F1/F2, cycles per result, DMA pause"
  echo "   (about three minutes of wall time)"
  node emu/tools/eingang2_messung.js
}

teil_bench() {
  echo "== bench (scripts/bench.sh, plain mode, 1 kHz)"
  node emu/tools/bench_messung.js
}

# the host program on the bench's serial port: a log, its plot (the picture of
# the README) and its stability table
teil_beispiel() {
  echo "== host program: 240 results of the emulated board, 1 kHz with every edge moved by up to 2 us, plot and stability"
  local d=$MESS_DIR/lauf pid rc=0
  mkdir "$d"
  node emu/bench.js --pty="$d/zaehler" --jitter 2000 --plain >"$d/bench.log" 2>&1 &
  pid=$!
  /usr/bin/python3 host/zaehler.py log "$d/zaehler" --wait --count 240 -o "$d/beispiel.csv" --quiet || rc=$?
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ((rc)); then echo "no log (exit $rc); the bench said:"; cat "$d/bench.log"; rm -rf "$d"; return; fi
  (cd "$d" && /usr/bin/python3 "$top/host/zaehler.py" plot beispiel.csv -o "$MESS_DIR/beispiel.png" --tau0 0.33344)
  {
    echo '```'
    /usr/bin/python3 host/zaehler.py stability "$d/beispiel.csv" --tau0 0.33344 | head -1
    echo '```'
    echo
    /usr/bin/python3 host/zaehler.py stability "$d/beispiel.csv" --tau0 0.33344 --format markdown | tail -n +2
  } | tee "$MESS_DIR/beispiel.md"
  rm -rf "$d"
}

# device s per wall s, lock-step and fast capture path side by side
teil_tempo() {
  echo "== emulated board speed: device s per wall s, lock-step PIO model and fast capture path (both with idle skipping)"
  echo "  (wall time depends on this machine and its load, given beside each figure; each case runs for at most a few wall seconds, the start phase three times as long; then inputs with faults and whole 10-s runs from power-on)"
  node emu/tools/tempo.js || true
}

# the long plan: fast capture path against the lock-step model
teil_gleichlauf() {
  echo "== fast capture path against the lock-step model, long plan (0.5 Hz first, every segment four times as long)"
  node emu/tools/gleichlauf_lang.js || true
}

teil_tests() {
  echo "== test suite (scripts/test.sh, wall time of the last run per number of cores)"
  local datei=build/test-wandzeit.txt
  if [[ ! -s $datei ]]; then
    echo "not recorded: run scripts/test.sh (and taskset -c 0,1 scripts/test.sh for two cores)"
    return
  fi
  cat "$datei"
  # the order of the test files for a fresh clone: the durations of the last run
  if [[ -s build/emu-testdauer.json ]]; then
    /usr/bin/python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
open(sys.argv[2], "w").write(json.dumps({k: round(v) for k, v in sorted(d.items())}, indent=1) + "\n")' \
      build/emu-testdauer.json emu/test/laufzeiten.json
  fi
  {
    echo "| Cores | Emulator processes | Wall time of scripts/test.sh | Run |"
    echo "|---|---|---|---|"
    sort -n "$datei" | awk -F'\t' 'NF == 4 { printf "| %s | %s | %s s | %s |\n", $1, $2, $3, $4 }'
  } >"$MESS_DIR/tests.md"
}

sammel=$(mktemp -d)
trap 'rm -rf "$sammel"' EXIT
mkdir "$sammel/alle"
gemessen=$(git rev-parse --short HEAD)
stand="commit $gemessen$(git diff --quiet HEAD -- . ':!docs' ':!README.md' || echo ' with changes')"
for t in "${wahl[@]}"; do
  mkdir "$sammel/$t"
  last=$(cut -d' ' -f1 /proc/loadavg) # other work on the machine slows the emulated board
  MESS_DIR="$sammel/$t" "teil_$t"
  for f in "$sammel/$t"/*.md; do
    [[ -e $f ]] || continue
    printf '\n_Measured by `scripts/measure.sh %s`, %s, %s, %s cores, load average %s at the start._\n' "$t" \
      "$(date -u '+%Y-%m-%d')" "$stand" "$(nproc)" "$last" >>"$f"
    mv "$f" "$sammel/alle/"
  done
  for f in "$sammel/$t"/*.png; do # pictures go into docs/ as they are
    [[ -e $f ]] || continue
    mv "$f" "$sammel/alle/"
  done
  echo
done
if ((readme)); then
  /usr/bin/python3 tools/readme_messwerte.py docs "$sammel/alle"
  for f in "$sammel/alle"/*.png; do
    [[ -e $f ]] || continue
    cp "$f" docs/ && echo "docs/$(basename "$f") written"
  done
  if git rev-parse -q --verify main >/dev/null && ! git merge-base --is-ancestor "$gemessen" main; then
    echo "measure: the blocks are stamped with $gemessen, which is not on main yet: land it as it is" >&2
    echo "         (git merge --ff-only); after a rebase measure again, as the stamp would not resolve" >&2
  fi
fi
