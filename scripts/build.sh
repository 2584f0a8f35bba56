#!/usr/bin/env bash
# Builds the firmware image and the host test programs.
#
#   scripts/build.sh                    build/target: the image with every build option at
#                                       its default (the image the tests, the bench and the
#                                       measurement use), and the host tests (build/host)
#   scripts/build.sh -DEINST_X=V ...    build/target-optionen: the image with exactly the
#                                       given options, every other one at its default
#
# No option sticks: every call sets each option, given or default, so a build
# with options never changes what a later plain build, the bench or the tests
# use. A bad option stops before anything is compiled, with one message.
#
# NUR_TARGET=1: the image only. BAU_LEISE=1: one line per step on stderr, the
# tools' output only when a step fails. NUR_KONFIGURATION=1: configure only
# (checks the options). BAU_WURZEL=<dir>: build folders there, not in build/.
# What the build needs is installed first (scripts/install.sh build [host]).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

optionen=()
while (($#)); do
  case $1 in
    -D) (($# >= 2)) || { echo "build: -D needs an option, e.g. -DEINST_LCD_BREITE=20" >&2; exit 2; }
        optionen+=("-D$2"); shift 2 ;;
    -D*=*) optionen+=("$1"); shift ;;
    *) echo "build: '$1' is not a build option; options look like -DEINST_LCD_BREITE=20 (docs/development.md, Build options)" >&2
       exit 2 ;;
  esac
done
# what the build needs, once (nothing happens when it is there)
if [[ ${NUR_TARGET:-0} == 1 || ${#optionen[@]} -gt 0 ]]; then
  bash scripts/install.sh build
else
  bash scripts/install.sh build host
fi
wurzel=${BAU_WURZEL:-build}
if ((${#optionen[@]})); then ziel=$wurzel/target-optionen; else ziel=$wurzel/target; fi

leise=${BAU_LEISE:-0}
# a failed step's output; of a failed configuration only CMake's error messages
aufbereiten() {
  local log; log=$(cat)
  if grep -q '^CMake Error' <<<"$log"; then
    sed -n '/^CMake Error/,/^Call Stack\|^-- Configuring incomplete/{/^CMake Error\|^Call Stack\|^-- Configuring/d;p}' <<<"$log"
  else
    printf '%s\n' "$log"
  fi
}
# one build: configure (quiet unless it fails; -U first, so every option not
# given returns to its default), then compile (quiet mode: the compiler's
# output only when it fails)
bauen() {
  local was=$1 preset=$2 dir=$3; shift 3
  ((leise)) && echo "build: $was" >&2
  local log
  if ! log=$(BAU_DURCH_SKRIPT=1 cmake --preset "$preset" -B "$dir" -U 'EINST_*' "$@" 2>&1); then
    printf '%s\n' "$log" | aufbereiten >&2
    exit 1
  fi
  [[ ${NUR_KONFIGURATION:-0} == 1 ]] && return
  if ((leise)); then
    if ! log=$(cmake --build "$dir" 2>&1); then printf '%s\n' "$log" >&2; exit 1; fi
  else
    cmake --build "$dir"
  fi
}

if ((${#optionen[@]})); then
  bauen "firmware image with ${optionen[*]#-D} in $ziel" target "$ziel" "${optionen[@]}"
else
  bauen "firmware image in $ziel" target "$ziel"
fi
if [[ ${NUR_TARGET:-0} != 1 && $ziel == "$wurzel/target" ]]; then
  bauen "host unit tests in $wurzel/host" host "$wurzel/host"
fi
