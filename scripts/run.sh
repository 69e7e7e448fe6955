#!/usr/bin/env bash
# Sets up the machine, builds the program and starts the dialog in the folder this script was
# called from: the results files go there, not into the source tree.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: set DISPLAY, or use lirabo-cli" >&2
  exit 1
fi
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$source_dir"
  bash scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target lirabo
)
exec "$source_dir/build/default/app/lirabo" "$@"
