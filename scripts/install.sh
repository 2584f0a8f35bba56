#!/usr/bin/env bash
# Brings what a command needs onto a Debian machine, by group:
#
#   scripts/install.sh [GROUP ...]     no group: all of them (what scripts/test.sh needs)
#
# Safe to run again: it installs only what is missing and prints nothing when
# nothing is. Each step that does install says so on one line (stderr).
# OHNE_APT=1: the Debian packages are left to the user (a system without apt).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# ---- Debian packages of each group ------------------------------------------
# A new need goes into the group of the commands that need it; a new group
# also goes into `alle` and into the calls of the scripts that need it.
declare -A pakete=(
  # firmware image: cross compiler, C library, generator, image tools
  [build]="cmake ninja-build make python3 gcc-arm-none-eabi binutils-arm-none-eabi picolibc-arm-none-eabi libstdc++-arm-none-eabi-picolibc"
  # host unit tests and the fuzz run (GoogleTest under CTest)
  [host]="cmake ninja-build g++ googletest libgtest-dev"
  # static analysis (scripts/lint.sh)
  [lint]="cppcheck clang-tidy clang-format"
  # emulated board (node; its npm packages follow below); socat: the bench's serial port
  [emu]="nodejs npm socat"
  # host programs for users (host/), run with /usr/bin/python3: serial line, numbers,
  # plots (tk for the live window), PyVISA with its pure-Python backend
  [host-python]="python3 python3-serial python3-numpy python3-matplotlib python3-tk python3-pyvisa python3-pyvisa-py"
)
declare -A zweck=(
  [build]="the firmware build" [host]="the host unit tests" [lint]="static analysis"
  [emu]="the emulated board" [host-python]="the host programs"
)
alle=(build host lint emu host-python)

gruppen=("$@")
((${#gruppen[@]})) || gruppen=("${alle[@]}")
for g in "${gruppen[@]}"; do
  [[ -v "pakete[$g]" ]] || { echo "install: unknown group '$g' (groups: ${alle[*]})" >&2; exit 2; }
done

sag() { echo "install: $*" >&2; }

# ---- Debian packages ----------------------------------------------------------
fehlend=()
wofuer=()
for g in "${gruppen[@]}"; do
  neu=0
  for p in ${pakete[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue
    # node and npm may come from outside Debian's packages; accept them when present
    [[ $p == nodejs ]] && command -v node >/dev/null && continue
    [[ $p == npm ]] && command -v npm >/dev/null && continue
    [[ " ${fehlend[*]} " == *" $p "* ]] || { fehlend+=("$p"); neu=1; }
  done
  ((neu)) && wofuer+=("${zweck[$g]}")
done
# apt-based systems only (Debian, Ubuntu, ...); elsewhere the packages are the
# user's to install, and OHNE_APT=1 skips this step
if ((${#fehlend[@]})) && [[ ${OHNE_APT:-0} != 1 ]] && ! command -v apt-get >/dev/null; then
  sag "these scripts install with apt-get (Debian, Ubuntu and other apt-based systems), and there is none here."
  sag "Install what these Debian packages hold with your system's tools, then run again with OHNE_APT=1:"
  sag "  ${fehlend[*]}"
  exit 1
fi
if ((${#fehlend[@]})) && [[ ${OHNE_APT:-0} != 1 ]]; then
  zwecke=$(printf ', %s' "${wofuer[@]}")
  sag "Debian packages for ${zwecke:2} (${fehlend[*]}); once, later runs skip this"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo=sudo
  log=$(mktemp)
  # another apt run on the machine holds the lock for a while: wait for it
  apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq)
  if ! { "${apt[@]}" update && "${apt[@]}" install -y "${fehlend[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2; rm -f "$log"; exit 1
  fi
  rm -f "$log"
fi

# ---- npm packages of the emulated board, exactly as locked -------------------
if [[ " ${gruppen[*]} " == *" emu "* ]]; then
  cd "$top/emu"
  if ! cmp -s package-lock.json node_modules/.lock-stamp 2>/dev/null; then
    sag "npm packages of the emulated board (rp2040js, as locked in emu/package-lock.json); once, later runs skip this"
    npm ci --no-audit --no-fund --loglevel=error >/dev/null
    cp package-lock.json node_modules/.lock-stamp
  fi
fi
