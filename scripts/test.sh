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
cd emu
node --test --test-concurrency="$(nproc)" test/
echo "${SECONDS} s ($(date '+%Y-%m-%d %H:%M'), $(nproc) jobs)" >"$top/build/test-wandzeit.txt"
