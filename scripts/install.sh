#!/usr/bin/env bash
# Brings everything the build and the tests need onto a Debian machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

pakete=(cmake ninja-build g++ make googletest libgtest-dev
        gcc-arm-none-eabi binutils-arm-none-eabi picolibc-arm-none-eabi
        libstdc++-arm-none-eabi-picolibc cppcheck clang-tidy clang-format
        nodejs npm)
fehlend=()
for p in "${pakete[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || fehlend+=("$p")
done
# node and npm may come from outside Debian's packages; accept them when present
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${fehlend[@]}"; do [[ $p == nodejs || $p == npm ]] || tmp+=("$p"); done
  fehlend=("${tmp[@]+"${tmp[@]}"}")
fi
if ((${#fehlend[@]})); then
  echo "install: apt-get install ${fehlend[*]}"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${fehlend[@]}" >/dev/null
fi

# Node packages of the emulated board, exactly as locked
cd "$top/emu"
if ! cmp -s package-lock.json node_modules/.lock-stamp 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.lock-stamp
fi
