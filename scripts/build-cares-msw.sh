#!/usr/bin/env bash
# Builds c-ares (the DNS pre-check's resolver library) for 64-bit Windows with mingw-w64,
# statically, from Debian's own source package, into a cache folder outside the checkout. A
# folder that already holds a finished build is reused as it is. Configure the windows preset
# with -DLIRABO_CARES_ROOT=PREFIX to build the pre-check into the Windows programs.
#
#   scripts/build-cares-msw.sh [PREFIX]     (default: ~/.cache/lirabo/c-ares-msw)
set -euo pipefail

PREFIX=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/lirabo/c-ares-msw}
HOST=x86_64-w64-mingw32
STAMP="$PREFIX/.lirabo-complete"
# Its licence, which the release zip carries beside the programs it is linked into; a build
# kept from before it was copied is made again.
LICENCE="$PREFIX/share/licenses/c-ares/LICENSE.md"

if [ -e "$STAMP" ] && [ -e "$LICENCE" ]; then
  exit 0
fi

for tool in "$HOST-gcc-posix" dpkg-source cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/setup.sh --windows first" >&2
    exit 1
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lirabo-cares.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
echo "c-ares for Windows: fetching Debian's source package"
apt-get source -qq c-ares >/dev/null 2>&1
SRC=$(find "$WORK" -maxdepth 1 -type d -name "c-ares-*" | head -n 1)
if [ -z "$SRC" ]; then
  echo "the c-ares source package could not be fetched" >&2
  exit 1
fi

mkdir -p "$(dirname "$PREFIX")"
LOG="$PREFIX.log"
echo "c-ares for Windows: configuring and building (log in $LOG)"
cmake -S "$SRC" -B build -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$HOST-gcc-posix" \
  -DCMAKE_RC_COMPILER="$HOST-windres" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_BUILD_TOOLS=OFF -DCARES_BUILD_TESTS=OFF \
  -DCARES_STATIC_PIC=ON -DCMAKE_C_FLAGS="-DINADDRSZ=4" >"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
cmake --build build -j"$(nproc)" >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
cmake --install build >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
install -D -m 644 "$SRC/LICENSE.md" "$LICENCE"
touch "$STAMP"
echo "c-ares for Windows: ready in $PREFIX"
