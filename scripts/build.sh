#!/usr/bin/env bash
# Builds the firmware image (build/target: .elf, .bin, .uf2, .map) and the
# host test programs (build/host). Extra arguments go to the target
# configuration, e.g. scripts/build.sh -DEINST_LCD_BREITE=20
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset target "$@" >/dev/null
cmake --build --preset target
if [[ ${NUR_TARGET:-0} != 1 ]]; then
  cmake --preset host >/dev/null
  cmake --build --preset host
fi
