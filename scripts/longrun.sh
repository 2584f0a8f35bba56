#!/usr/bin/env bash
# Long run on the emulated board (outside the default test run): installs,
# builds the target image and runs emu/tools/langlauf.js, by default for ten
# minutes of device time. Arguments go to the tool, e.g. --minutes 1.
# FW_ELF=<path> runs a copy of the image instead of build/target. The
# summary of a run of build/target goes into docs/ (block langlauf).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install.sh build emu
if [[ -z ${FW_ELF:-} ]]; then
  BAU_LEISE=1 NUR_TARGET=1 bash scripts/build.sh
fi
log=$(mktemp)
block=$(mktemp -d)
trap 'rm -rf "$log" "$block"' EXIT
set +e
(cd emu && node tools/langlauf.js "$@") | tee "$log"
rc=${PIPESTATUS[0]}
set -e
# the summary of a run of the image in build/target goes into its block in docs/
summary=$(grep '^summary:' "$log" | tail -1 || true)
if [[ -z ${FW_ELF:-} && -n $summary ]]; then
  stand="commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . ':!docs' ':!README.md' || echo ' with changes')"
  printf '```\n%s\n```\n\n_Measured by `scripts/longrun.sh%s`, %s, %s._\n' "$summary" "${*:+ $*}" \
    "$(date -u '+%Y-%m-%d')" "$stand" >"$block/langlauf.md"
  /usr/bin/python3 tools/readme_messwerte.py docs "$block"
fi
exit "$rc"
