#!/usr/bin/env bash
# Build options: scripts/build.sh (configure only, in a folder of its own)
# never lets an option stick, stops at bad options with one message each
# before anything else, and a plain `cmake <source>` configures the firmware;
# scripts/install.sh on a system without apt says what to do.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fehler=0
falsch() { echo "FAIL: $*"; fehler=1; }

bau() { BAU_WURZEL="$tmp/b" NUR_TARGET=1 NUR_KONFIGURATION=1 bash "$top/scripts/build.sh" "$@"; }
wert() { sed -n "s/^$2:STRING=//p" "$tmp/b/$1/CMakeCache.txt"; }
erwarte() { # folder option value
  local w; w=$(wert "$1" "$2")
  [[ $w == "$3" ]] || falsch "$1: $2 is '$w', expected '$3'"
}

# -- options never stick -------------------------------------------------------
# a cache left with an option by hand: the plain build returns it to its default
cmake --preset target -S "$top" -B "$tmp/b/target" -DEINST_LCD_BREITE=20 >/dev/null 2>&1
bau >/dev/null 2>&1 || falsch "plain configuration failed"
erwarte target EINST_LCD_BREITE 16
bau -DEINST_LCD_BREITE=20 >/dev/null 2>&1 || falsch "configuration with EINST_LCD_BREITE=20 failed"
erwarte target-optionen EINST_LCD_BREITE 20
erwarte target EINST_LCD_BREITE 16
# the next option build forgets the previous build's options
bau -D EINST_F1_STELLEN=9 >/dev/null 2>&1 || falsch "configuration with EINST_F1_STELLEN=9 failed"
erwarte target-optionen EINST_F1_STELLEN 9
erwarte target-optionen EINST_LCD_BREITE 16

# -- bad options: each message once, before anything else ---------------------
# arguments | messages expected, in this order (| between them)
faelle=(
  "-DEINST_F1_STELLEN=abc|EINST_F1_STELLEN=abc: not a whole number"
  "-DEINST_LED_ZEIT=-1|EINST_LED_ZEIT=-1: not a whole number"
  "-DEINST_LCD_BREITE=18 -DEINST_F1_STELLEN=0|EINST_F1_STELLEN: 1 to 15 significant digits (given: 0)|EINST_LCD_BREITE: only 16- and 20-column displays are supported (given: 18)"
  "-DEINST_F1_STELLEN=x -DEINST_LCD_BREITE=18|EINST_F1_STELLEN=x: not a whole number|EINST_LCD_BREITE: only 16- and 20-column"
  "-DEINST_F1_TIMEOUT=300|EINST_F1_TIMEOUT: must be longer than the gate"
  "-DEINST_LCD_BRIETE=20|EINST_LCD_BRIETE: no such build option"
)
for fall in "${faelle[@]}"; do
  IFS='|' read -r -a teile <<<"$fall"
  read -r -a args <<<"${teile[0]}"
  aus=$(bau "${args[@]}" 2>&1) && falsch "${teile[0]}: accepted"
  # the first lines are the messages, in order; nothing comes before them
  mapfile -t zeilen < <(grep -v '^ *$' <<<"$aus")
  [[ ${zeilen[0]} == *"bad build option:"* ]] || falsch "${teile[0]}: first line is '${zeilen[0]}'"
  for ((i = 1; i < ${#teile[@]}; i++)); do
    [[ ${zeilen[i]} == *"${teile[i]}"* ]] || falsch "${teile[0]}: line $i is '${zeilen[i]}', expected '${teile[i]}'"
    n=$(grep -cF -- "${teile[i]}" <<<"$aus")
    ((n == 1)) || falsch "${teile[0]}: '${teile[i]}' printed $n times"
  done
  n=$(grep -c 'EINST_' <<<"$aus")
  ((n == ${#teile[@]} - 1)) || falsch "${teile[0]}: $n lines name an option:"$'\n'"$aus"
done
# errors do not pile up: a good option after bad ones builds
bau -DEINST_LCD_BREITE=20 >/dev/null 2>&1 || falsch "good option after bad ones refused"
erwarte target-optionen EINST_LCD_BREITE 20
erwarte target-optionen EINST_F1_STELLEN 7

# -- a bad option set by hand stays in the cache: the message names the way out,
# and the way out works (scripts/build.sh resets options itself: no such line)
cmake --preset target -S "$top" -B "$tmp/hand" -DEINST_LCD_BREITE=18 -DEINST_F1_STELLEN=x >/dev/null 2>&1 &&
  falsch "bad options by hand: accepted"
aus=$(cmake "$tmp/hand" 2>&1) && falsch "bad options by hand: accepted on the second run"
ausweg=$(sed -n 's/^ *\(cmake -U .*\)$/\1/p' <<<"$aus")
[[ $ausweg == "cmake -U EINST_F1_STELLEN -U EINST_LCD_BREITE $tmp/hand" ]] ||
  falsch "by hand: way out is '$ausweg':"$'\n'"$aus"
grep -q 'or a fresh build folder' <<<"$aus" || falsch "by hand: no word of a fresh folder"
# shellcheck disable=SC2086 # the way out is a command line as printed
$ausweg >/dev/null 2>&1 || falsch "the way out '$ausweg' does not configure"
aus=$(bau -DEINST_LCD_BREITE=18 2>&1)
grep -q 'cmake -U' <<<"$aus" && falsch "scripts/build.sh prints a way out it does not need"

# -- `cmake <source>` without preset: the firmware with the cross compiler ----
if cmake -S "$top" -B "$tmp/plain" >"$tmp/plain.log" 2>&1; then
  grep -q '^CMAKE_TOOLCHAIN_FILE:FILEPATH=.*/cmake/arm-none-eabi.cmake$' "$tmp/plain/CMakeCache.txt" ||
    falsch "plain cmake does not use the cross toolchain"
  grep -q '^CMAKE_CXX_COMPILER_AR:FILEPATH=.*arm-none-eabi-' "$tmp/plain/CMakeCache.txt" ||
    falsch "plain cmake does not find the cross compiler"
  grep -q '^all: CMakeFiles/frequenzzaehler.dir/all' "$tmp/plain/CMakeFiles/Makefile2" ||
    falsch "plain make does not build the firmware image"
else
  falsch "plain cmake failed:"$'\n'"$(cat "$tmp/plain.log")"
fi

# -- scripts/install.sh on a system without apt: it says so and names the
# packages; OHNE_APT=1 leaves them to the user
mkdir "$tmp/ohne-apt"
for p in bash env dirname grep id mktemp cat rm; do ln -s "$(command -v "$p")" "$tmp/ohne-apt/$p"; done
aus=$(PATH="$tmp/ohne-apt" bash "$top/scripts/install.sh" build 2>&1) && falsch "install.sh without apt: succeeded"
grep -q 'apt-based systems' <<<"$aus" && grep -q 'OHNE_APT=1' <<<"$aus" && grep -q 'gcc-arm-none-eabi' <<<"$aus" ||
  falsch "install.sh without apt says:"$'\n'"$aus"
PATH="$tmp/ohne-apt" OHNE_APT=1 bash "$top/scripts/install.sh" build >/dev/null 2>&1 || falsch "install.sh with OHNE_APT=1 failed"

((fehler == 0)) && echo "build options: all checks passed"
exit "$fehler"
