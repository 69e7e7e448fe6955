#!/usr/bin/env bash
# Runs a GUI test program on a virtual X display of its own (Xvfb), started for this run and
# stopped after it, so GUI tests can run side by side, with cache, settings and state folders
# of its own. Listing the tests needs no display.
set -euo pipefail

for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then exec "$@"; fi
done

displayfile=$(mktemp)
# The program's own folders in place of the user's: the dialog, its browser pane and every
# program a test starts keep their caches, settings and state there, removed after the run.
# (A helper process of the browser pane may still be writing there as it ends: the folder is
# then left in the temporary folder, and the test's status is its own.)
homes=$(mktemp -d)
trap 'rm -f "$displayfile"; rm -rf "$homes" 2>/dev/null || true' EXIT
mkdir "$homes/cache" "$homes/config" "$homes/state"
export XDG_CACHE_HOME=$homes/cache XDG_CONFIG_HOME=$homes/config XDG_STATE_HOME=$homes/state
# -displayfd: Xvfb picks a free display number itself and writes it once it accepts clients.
# -noreset: by default the server resets itself each time its last client leaves, and drops a
# client that connects during the reset ("cannot open display"): a test that ends one program
# and starts the next, as the stopped-run tests do, met that under load.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$displayfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [[ -s "$displayfile" ]] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.05
done
if [[ ! -s "$displayfile" ]]; then echo "Xvfb gave no display" >&2; kill "$xvfb"; exit 1; fi

status=0
DISPLAY=":$(head -n1 "$displayfile")" "$@" || status=$?
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit "$status"
