#!/usr/bin/env bash
# Takes the README's screenshot of the dialog: the real program on a virtual X display of its
# own (Xvfb), a pattern typed into its pattern box, the window captured (ImageMagick's import)
# and written as a small PNG.
#
#   scripts/screenshot.sh [OUTPUT.png]     (default docs/dialog.png; build the default preset first)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
out=$(realpath -m "${1:-$source_dir/docs/dialog.png}")
program="$source_dir/build/default/app/lirabo"
[ -x "$program" ] || { echo "no $program: build the default preset first" >&2; exit 1; }

work=$(mktemp -d)
displayfile="$work/display"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s "$displayfile" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$displayfile")"

(cd "$work" && exec "$program") &
app=$!
window=$(xdotool search --sync --onlyvisible --class lirabo | head -n1)
# The pattern box has the focus when the dialog opens.
xdotool type --window "$window" --delay 20 'QARN[1][1].COM'
sleep 1  # the start page and the typed text drawn
import -window "$window" "$work/shot.png"
convert "$work/shot.png" -strip -colors 64 "PNG8:$out"
echo "$out: $(identify -format '%wx%h' "$out"), $(stat -c %s "$out") bytes"
