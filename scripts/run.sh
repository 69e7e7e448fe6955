#!/usr/bin/env bash
# Sets up the machine, builds the program and starts the dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target lirabo
exec ./build/default/app/lirabo "$@"
