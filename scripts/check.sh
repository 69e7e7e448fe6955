#!/usr/bin/env bash
# The style checks of CI: every tracked C++ source formatted as .clang-format says (Debian
# clang-format 14), no function in engine/, net/ or cli/ over the size .clang-tidy allows
# (clang-tidy 14, readability-function-size, with the compile commands of a build), and the
# files of each folder of platform/, net/, engine/, cli/ and ui/ including downward only: by
# the layers its layers.txt writes, and with no cycle of includes of any length (a header and
# its .cpp count as one).
#
#   scripts/check.sh [format|size|includes|all] [BUILD_DIR]
#
# BUILD_DIR (default build/default) is configured with the default preset when it holds no
# compile_commands.json yet. Exits nonzero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

what="${1:-all}"
build="${2:-build/default}"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format-14}"
CLANG_TIDY="${CLANG_TIDY:-clang-tidy-14}"

check_format() {
  echo "format: $("$CLANG_FORMAT" --version)"
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 "$CLANG_FORMAT" --dry-run --Werror
}

check_size() {
  if [ ! -f "$build/compile_commands.json" ]; then
    if [ "$build" = build/default ]; then
      cmake --preset default >/dev/null
    else
      echo "size: no $build/compile_commands.json" >&2
      return 1
    fi
  fi
  echo "size: $("$CLANG_TIDY" --version | grep -m1 version)"
  # clang-tidy counts the warnings it filtered out on standard error: those lines are dropped.
  git ls-files -z -- 'engine/*.cpp' 'net/*.cpp' 'cli/*.cpp' |
    xargs -0 -n 1 -P "$(nproc)" "$CLANG_TIDY" --quiet -p "$build" 2>&1 |
    { grep -v 'warnings\? generated\.$' || true; }
}

# The unit of a file of `folder`: its name without the extension (and without _win32, so a
# header, its .cpp and its Win32 .cpp are one unit).
unit_of() {
  local unit
  unit=$(basename "$1")
  unit=${unit%.*}
  echo "${unit%_win32}"
}

# The files of one folder include by the layers of its layers.txt and close no cycle.
check_folder_includes() {
  local folder=$1
  local order="$folder/layers.txt"
  if [ ! -f "$order" ]; then
    echo "includes: $folder/ has no $order" >&2
    return 1
  fi
  # Each unit's layer: the number of its line in the order.
  local -A layer=()
  local line unit n=0
  while IFS= read -r line; do
    [[ $line == \#* || $line != *:* ]] && continue
    n=$((n + 1))
    for unit in ${line#*:}; do layer[$unit]=$n; done
  done <"$order"
  # Each "A B" edge: a file of unit A includes folder/B.h.
  local edges units
  units=$(git ls-files -- "$folder/*.h" "$folder/*.cpp" | while read -r file; do
    unit_of "$file"
  done | sort -u)
  edges=$(git ls-files -- "$folder/*.h" "$folder/*.cpp" | while read -r file; do
    unit=$(unit_of "$file")
    sed -n "s|^#include \"$folder/\([a-z0-9_]*\)\\.h\".*|\1|p" "$file" |
      while read -r used; do [ "$used" = "$unit" ] || echo "$unit $used"; done
  done | sort -u)
  local status=0
  for unit in $units; do
    if [ -z "${layer[$unit]:-}" ]; then
      echo "includes: $folder/$unit is in no layer of $order" >&2
      status=1
    fi
  done
  local a b
  while read -r a b; do
    [ -n "$a" ] && [ -n "${layer[$a]:-}" ] && [ -n "${layer[$b]:-}" ] || continue
    if ((layer[$a] < layer[$b])); then
      echo "includes: $folder/$a includes $folder/$b, which $order puts in a layer above it" >&2
      status=1
    fi
  done <<<"$edges"
  # tsort names the units of each cycle it finds, a line each after a line that begins it.
  local loops
  if ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null); then
    awk -v folder="$folder" '
      /input contains a loop/ { if (cycle != "") print cycle; cycle = ""; next }
      { sub(/^tsort: /, ""); cycle = cycle (cycle == "" ? "" : " -> ") folder "/" $0 }
      END { if (cycle != "") print cycle }' <<<"$loops" |
      sed 's/^/includes: a cycle: /' >&2
    status=1
  fi
  ((status == 0)) && echo "includes: $(grep -c . <<<"$edges") between the files of $folder/, by its layers, no cycle"
  return $status
}

check_includes() {
  local status=0 folder
  for folder in platform net engine cli ui; do
    check_folder_includes "$folder" || status=1
  done
  return $status
}

case "$what" in
  format) check_format ;;
  size) check_size ;;
  includes) check_includes ;;
  all)
    check_format
    check_size
    check_includes
    ;;
  *)
    echo "usage: $0 [format|size|includes|all] [BUILD_DIR]" >&2
    exit 64
    ;;
esac
echo "check $what: passed"
