#!/usr/bin/env bash
# The style checks of CI: every tracked C++ source formatted as .clang-format says (Debian
# clang-format 14), and no function in engine/, net/ or cli/ over the size .clang-tidy allows
# (clang-tidy 14, readability-function-size, with the compile commands of a build).
#
#   scripts/check.sh [format|size|all] [BUILD_DIR]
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

case "$what" in
  format) check_format ;;
  size) check_size ;;
  all)
    check_format
    check_size
    ;;
  *)
    echo "usage: $0 [format|size|all] [BUILD_DIR]" >&2
    exit 64
    ;;
esac
echo "check $what: passed"
