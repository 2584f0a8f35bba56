#!/usr/bin/env bash
# Builds the firmware image (target only; ninja rebuilds nothing when it is up
# to date) and runs it on the emulated board: display, serial lines and LED as
# a user sees them. Options go to emu/bench.js (--help lists them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# quiet unless something goes wrong
if ! log=$(bash scripts/install.sh 2>&1); then printf '%s\n' "$log" >&2; exit 1; fi
if ! log=$(NUR_TARGET=1 bash scripts/build.sh 2>&1); then printf '%s\n' "$log" >&2; exit 1; fi
exec node emu/bench.js "$@"
