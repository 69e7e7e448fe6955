#!/usr/bin/env bash
# Names per second of `lirabo-cli --list` beside the mask generator maskprocessor (mp64), on
# the same five-wheel mask, side by side in one run. Each tool's rate is its own line count
# (counted in a separate, untimed pass) over its best wall time of several runs, once with
# standard output to /dev/null and once through a pipe to a reader (cat), where the size of
# each write decides whether making names and sending them overlap; the runs of the two tools
# alternate, so both see the same machine state.
#
#   bash bench/cli_list_vs_maskprocessor.sh [PATH/TO/lirabo-cli] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

CLI=${1:-build/default/cli/lirabo-cli}
RUNS=${2:-5}
MP=${MP:-mp64}
PATTERN='QARN[3][3][3][3][3].COM'
MASK='QARN?1?1?1?1?1.COM'

[ -x "$CLI" ] || { echo "no lirabo-cli at $CLI (build it first)" >&2; exit 1; }
command -v "$MP" >/dev/null || { echo "no $MP (package maskprocessor)" >&2; exit 1; }

# Wall time in seconds of one run of "$@" with standard output to /dev/null.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }'
}
# The same through a pipe to cat, which writes to /dev/null.
piped_seconds() {
  local start end
  start=$(date +%s%N)
  "$@" | cat > /dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }'
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

cli_lines=$("$CLI" --list "$PATTERN" | wc -l)
mp_lines=$("$MP" -1 '?d?l' "$MASK" | wc -l)

report() {
  local how=$1 timer=$2 cli_best="" mp_best=""
  for ((i = 0; i < RUNS; i++)); do
    cli_best=$(smaller "$("$timer" "$CLI" --list "$PATTERN")" "$cli_best")
    mp_best=$(smaller "$("$timer" "$MP" -1 '?d?l' "$MASK")" "$mp_best")
  done
  awk -v cl="$cli_lines" -v ct="$cli_best" -v ml="$mp_lines" -v mt="$mp_best" -v runs="$RUNS" \
      -v how="$how" -v cc="lirabo-cli --list '$PATTERN'" -v mc="$MP -1 '?d?l' '$MASK'" 'BEGIN {
    printf "%-42s %10s %9s %14s\n", "best of " runs ", " how, "lines", "seconds", "names/s"
    printf "%-42s %10d %9.3f %14.0f\n", cc, cl, ct, cl / ct
    printf "%-42s %10d %9.3f %14.0f\n", mc, ml, mt, ml / mt
    printf "rate of lirabo-cli / rate of %s, %s: %.3f\n\n", "mp64", how, (cl / ct) / (ml / mt)
  }'
}

report "standard output to /dev/null" seconds
report "through a pipe to cat" piped_seconds
