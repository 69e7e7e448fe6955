#!/usr/bin/env bash
# The style checks of CI: every tracked C++ source formatted as .clang-format says (Debian
# clang-format 14), no function in engine/, net/ or cli/ over the size .clang-tidy allows
# (clang-tidy 14, readability-function-size, with the compile commands of a build), and the
# files of engine/ including downward only: no two of them include each other (a header and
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

check_includes() {
  # Each "A B" edge: a file of unit A (engine/A.h or engine/A.cpp) includes engine/B.h.
  local edges
  edges=$(git ls-files -- 'engine/*.h' 'engine/*.cpp' | while read -r file; do
    unit=$(basename "$file"); unit=${unit%.*}
    sed -n 's|^#include "engine/\([a-z0-9_]*\)\.h".*|\1|p' "$file" |
      while read -r used; do [ "$used" = "$unit" ] || echo "$unit $used"; done
  done | sort -u)
  local status=0
  while read -r a b; do
    [ -n "$a" ] || continue
    if [[ "$a" < "$b" ]] && grep -qx "$b $a" <<<"$edges"; then
      echo "includes: engine/$a and engine/$b include each other" >&2
      status=1
    fi
  done <<<"$edges"
  ((status == 0)) && echo "includes: $(wc -l <<<"$edges") between files of engine/, none both ways"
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
