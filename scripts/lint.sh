#!/usr/bin/env bash
# Static analysis of our own firmware code: cppcheck and clang-tidy, and a
# check that the sources follow .clang-format. Fails on any finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install.sh lint host build
[[ -f build/host/compile_commands.json ]] || { cmake --preset host >/dev/null; }

# every firmware module the host build compiles (compile_commands.json), so a
# new module is analysed without being listed here
mapfile -t module < <(/usr/bin/python3 -c '
import json, os, sys
top = sys.argv[1]
for e in json.load(open(os.path.join(top, "build/host/compile_commands.json"))):
    pfad = os.path.relpath(os.path.join(e["directory"], e["file"]), top)
    if pfad.startswith("SRC/") and pfad.endswith(".cpp"):
        print(pfad)
' "$top" | sort -u)
((${#module[@]} >= 10)) || { echo "lint: only ${#module[@]} modules in build/host/compile_commands.json" >&2; exit 1; }
# the build options as the build passes them (INC/einstellungen.h needs them)
mapfile -t optionen < <(sed -n 's/^\(EINST_[A-Z0-9_]*\):STRING=\(.*\)/-D\1=\2/p' build/host/CMakeCache.txt)
# the start-up code is target-only: analyse it with the cross compiler's headers
ziel_flags=(--target=armv6m-none-eabi -mthumb -std=c++20 -ffreestanding -IINC -IINC/target "${optionen[@]}")
while read -r pfad; do ziel_flags+=(-isystem "$pfad"); done < <(
  arm-none-eabi-g++ --specs=picolibc.specs -mcpu=cortex-m0plus -mthumb -xc++ -E -v /dev/null 2>&1 |
    sed -n '/#include <...> search starts here/,/End of search/{/^ /s/^ //p}')

echo "lint: cppcheck"
cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability --inline-suppr \
  --std=c++20 --language=c++ -IINC -Itest/fakes "${optionen[@]}" --suppress=missingIncludeSystem \
  --suppress=unusedFunction --suppress=constParameterCallback --suppress=variableScope \
  "${module[@]}" SRC/cstartup_RP2040.cpp

echo "lint: clang-tidy"
# one run per module, as many at a time as there are cores; each module's
# findings printed after the runs, the exit status from the same runs
befunde=$(mktemp -d)
trap 'rm -rf "$befunde"' EXIT
printf '%s\n' "${module[@]}" | xargs -P "$(nproc)" -I{} sh -c \
  'clang-tidy --quiet -p build/host "$1" >"$2/$(echo "$1" | tr / _).txt" 2>&1 || echo "$1" >>"$2/fehler"' _ {} "$befunde"
cat "$befunde"/*.txt | grep -v "warnings generated" || true
[[ ! -s $befunde/fehler ]] || { echo "lint: clang-tidy findings in $(tr '\n' ' ' <"$befunde/fehler")" >&2; exit 1; }
clang-tidy --quiet SRC/cstartup_RP2040.cpp -- "${ziel_flags[@]}" >/dev/null 2>&1 || {
  clang-tidy --quiet SRC/cstartup_RP2040.cpp -- "${ziel_flags[@]}"; exit 1; }

echo "lint: clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "lint: clean"
