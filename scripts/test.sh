#!/usr/bin/env bash
# Runs every test: static analysis (cppcheck, clang-tidy, clang-format), host
# unit tests and the formatting fuzz run (GoogleTest under CTest), the
# firmware image build with its post-link checks, the host programs' tests
# (unittest), and the emulated-board tests (node --test) on the real image.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install.sh
bash scripts/build.sh
bash scripts/lint.sh
ctest --preset host
# host programs for users: unit tests, the firmware's text table read back
ZAEHLER_FORMAT_HOST="$top/build/host/format_tabelle_host" /usr/bin/python3 -m unittest discover -s host/test
# Emulator processes: one per core up to 4; above that half the cores (at
# least 4): the longest test file sets the wall time there anyway, and the
# machine stays usable. TEST_JOBS=<n> overrides.
kerne=$(nproc)
jobs=${TEST_JOBS:-$((kerne <= 4 ? kerne : (kerne + 1) / 2 > 4 ? (kerne + 1) / 2 : 4))}
node emu/tools/testlauf.js --jobs "$jobs"

# wall time of this run, one line per number of cores (scripts/measure.sh tests)
datei=build/test-wandzeit.txt
zeile=$(printf '%s\t%s\t%s\t%s' "$kerne" "$jobs" "$SECONDS" "$(date -u '+%Y-%m-%d %H:%M'), commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')")
{ awk -F'\t' -v k="$kerne" 'NF == 4 && $1 != k' "$datei" 2>/dev/null || true; echo "$zeile"; } | sort -n >"$datei.neu"
mv "$datei.neu" "$datei"
