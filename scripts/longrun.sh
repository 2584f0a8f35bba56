#!/usr/bin/env bash
# Long run on the emulated board (outside the default test run): installs,
# builds the target image and runs emu/tools/langlauf.js, by default for ten
# minutes of device time. Arguments go to the tool, e.g. --minutes 1.
# FW_ELF=<path> runs a copy of the image instead of build/target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install.sh build emu
if [[ -z ${FW_ELF:-} ]]; then
  BAU_LEISE=1 NUR_TARGET=1 bash scripts/build.sh
fi
cd emu
node tools/langlauf.js "$@"
