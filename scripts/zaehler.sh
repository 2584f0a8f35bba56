#!/usr/bin/env bash
# The host program host/zaehler.py with what it needs installed first
# (Debian's Python packages). Arguments go to it: scripts/zaehler.sh --help
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install.sh" host-python
exec /usr/bin/python3 "$top/host/zaehler.py" "$@"
