#!/usr/bin/env bash
# Sets up the machine, builds the program and starts the dialog.
#
#     bash path/to/checkout/scripts/run.sh [FOLDER]
#
# The results files go to FOLDER, else to the folder this script was started from; when that is
# the checkout (or a folder in it), to ~/lirabo-results, made if missing, and it says so on
# standard error, so results never land in the source tree. The dialog is given no arguments.
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: bash $0 [FOLDER]" >&2
  exit 64
fi
source_dir="$(cd "$(dirname "$0")/.." && pwd -P)"
if [ $# -eq 1 ]; then
  if [ ! -d "$1" ]; then
    echo "run.sh: $1: no such folder" >&2
    exit 1
  fi
  results_dir="$(cd "$1" && pwd -P)"
else
  results_dir="$(pwd -P)"
  case "$results_dir/" in
    "$source_dir"/*)
      results_dir="$HOME/lirabo-results"
      mkdir -p "$results_dir"
      echo "run.sh: started in the checkout: the results files go to $results_dir" >&2
      ;;
  esac
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: set DISPLAY, or use lirabo-cli" >&2
  exit 1
fi
(
  cd "$source_dir"
  bash scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target lirabo
)
cd "$results_dir"
exec "$source_dir/build/default/app/lirabo"
