#!/usr/bin/env bash
# Builds the firmware image and runs it on the emulated board: display,
# serial lines and LED as a user sees them.
#
#   scripts/bench.sh [-DEINST_X=V ...] [bench options]     (--help lists the bench options)
#
# Without build options it runs the default image (build/target); with them
# scripts/build.sh builds build/target-optionen with exactly those options and
# the bench runs that one. FW_ELF=<image> runs the given image, nothing built.
# Each step prints one line on stderr; the tools' output only if a step fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bau=()
bank=()
for a in "$@"; do
  case $a in
    -D*) bau+=("$a") ;;
    *) bank+=("$a") ;;
  esac
done
for a in "${bank[@]+"${bank[@]}"}"; do
  if [[ $a == --help || $a == -h ]]; then
    bash scripts/install.sh emu
    exec node emu/bench.js --help
  fi
done

# the bench options (and a --flash file) are checked before anything is built
bash scripts/install.sh emu
node emu/bench.js --check-args "${bank[@]+"${bank[@]}"}" || exit $?
if [[ -z ${FW_ELF:-} ]]; then
  bash scripts/install.sh build
  BAU_LEISE=1 NUR_TARGET=1 bash scripts/build.sh "${bau[@]+"${bau[@]}"}"
  if ((${#bau[@]})); then ziel=build/target-optionen; else ziel=build/target; fi
  export FW_ELF="$top/$ziel/frequenzzaehler.elf"
fi
exec node emu/bench.js "${bank[@]+"${bank[@]}"}"
