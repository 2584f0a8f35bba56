#!/usr/bin/env bash
# Runs every test: host unit tests (GoogleTest under CTest), the firmware
# image build with its post-link checks, and the emulated-board tests
# (node --test) on the real image.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install.sh
bash scripts/build.sh
ctest --preset host
cd emu
node --test --test-concurrency="$(nproc)" test/
