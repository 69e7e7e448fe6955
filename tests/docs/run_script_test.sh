#!/usr/bin/env bash
# scripts/run.sh starts the dialog in the folder the results files are to go to: FOLDER when
# given, else the folder it is started from, and ~/lirabo-results (made if missing, and said on
# standard error) when that is the checkout or a folder in it. It gives the dialog no arguments.
# Run on a copy of the script in a checkout of stubs: a set-up and a cmake that do nothing, and
# a dialog that writes down where it was started and with how many arguments.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checkout=$work/checkout
mkdir -p "$checkout/scripts" "$checkout/build/default/app" "$work/bin" "$work/home" \
  "$work/elsewhere" "$work/chosen"
cp "$source_dir/scripts/run.sh" "$checkout/scripts/run.sh"
: >"$checkout/scripts/setup.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
printf '#!/bin/sh\necho "$(pwd -P) $#" >"%s/started"\n' "$work" >"$checkout/build/default/app/lirabo"
chmod +x "$work/bin/cmake" "$checkout/build/default/app/lirabo"
work=$(cd "$work" && pwd -P)
checkout=$work/checkout
status=0
# Runs run.sh from folder $1 with the arguments after it; compares where the dialog started,
# the status and standard error with $expect_started, $expect_status and $expect_err.
check() {
  local from=$1
  shift
  rm -f "$work/started"
  local err rc=0
  err=$(cd "$from" && HOME=$work/home PATH=$work/bin:$PATH DISPLAY=:99 \
    bash "$checkout/scripts/run.sh" "$@" 2>&1 >/dev/null) || rc=$?
  local started
  started=$(cat "$work/started" 2>/dev/null || true)
  if [ "$started" != "$expect_started" ] || [ "$rc" != "$expect_status" ] ||
    [ "$err" != "$expect_err" ]; then
    echo "run.sh $* from $from: started '$started', status $rc, said '$err';" \
      "wanted '$expect_started', $expect_status, '$expect_err'" >&2
    status=1
  fi
}
note="run.sh: started in the checkout: the results files go to $work/home/lirabo-results"
expect_started="$work/elsewhere 0" expect_status=0 expect_err="" check "$work/elsewhere"
expect_started="$work/chosen 0" expect_status=0 expect_err="" check "$work/elsewhere" ../chosen
expect_started="$work/home/lirabo-results 0" expect_status=0 expect_err=$note check "$checkout"
expect_started="$work/home/lirabo-results 0" expect_status=0 expect_err=$note \
  check "$checkout/build"
expect_started="$work/chosen 0" expect_status=0 expect_err="" check "$checkout" "$work/chosen"
expect_started="" expect_status=1 expect_err="run.sh: missing: no such folder" \
  check "$work/elsewhere" missing
expect_started="" expect_status=64 expect_err="usage: bash $checkout/scripts/run.sh [FOLDER]" \
  check "$work/elsewhere" a b
exit $status
