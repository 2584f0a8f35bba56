#!/usr/bin/env bash
# Static analysis of our own firmware code: cppcheck and clang-tidy, and a
# check that the sources follow .clang-format. Fails on any finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install.sh lint host build
[[ -f build/host/compile_commands.json ]] || { cmake --preset host >/dev/null; }

module=(SRC/main_rp2040.cpp SRC/f_mess_rp2040.cpp SRC/LCD_RP2040.cpp SRC/usart0.cpp SRC/referenz_rp2040.cpp
        SRC/speicher_rp2040.cpp SRC/hochaufloesung_rp2040.cpp
        SRC/befehle_rp2040.cpp SRC/empfang_rp2040.cpp)
# the start-up code is target-only: analyse it with the cross compiler's headers
ziel_flags=(--target=armv6m-none-eabi -mthumb -std=c++20 -ffreestanding -IINC -IINC/target)
while read -r pfad; do ziel_flags+=(-isystem "$pfad"); done < <(
  arm-none-eabi-g++ --specs=picolibc.specs -mcpu=cortex-m0plus -mthumb -xc++ -E -v /dev/null 2>&1 |
    sed -n '/#include <...> search starts here/,/End of search/{/^ /s/^ //p}')

echo "lint: cppcheck"
cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability --inline-suppr \
  --std=c++20 --language=c++ -IINC -Itest/fakes --suppress=missingIncludeSystem \
  --suppress=unusedFunction --suppress=constParameterCallback --suppress=variableScope \
  "${module[@]}" SRC/cstartup_RP2040.cpp

echo "lint: clang-tidy"
clang-tidy --quiet -p build/host "${module[@]}" 2>&1 | grep -v "warnings generated" || true
# the run above prints findings; run again for the exit status without noise
clang-tidy --quiet -p build/host "${module[@]}" >/dev/null 2>&1
clang-tidy --quiet SRC/cstartup_RP2040.cpp -- "${ziel_flags[@]}" >/dev/null 2>&1 || {
  clang-tidy --quiet SRC/cstartup_RP2040.cpp -- "${ziel_flags[@]}"; exit 1; }

echo "lint: clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "lint: clean"
