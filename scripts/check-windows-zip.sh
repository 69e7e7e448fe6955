#!/usr/bin/env bash
# Checks the Windows release zip of a build folder (default build/windows, after the windows
# workflow's package step):
# - every program imports only DLLs that every Windows 7 to 11 has (the allow-list below), so
#   the zip runs with nothing else installed;
# - every program carries its version block (1.0.0.1, file and product) and a manifest that
#   declares a 64-bit program, per-monitor (v2) DPI awareness and Windows 7 to 11, and leaves
#   the system's code page alone;
# - a second build of the same commit, in a folder of its own, packs a byte-identical zip.
#
#   scripts/check-windows-zip.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/windows}"
OBJDUMP=x86_64-w64-mingw32-objdump

ALLOWED_DLLS=(
  ADVAPI32.dll bcrypt.dll COMCTL32.dll comdlg32.dll CRYPT32.dll GDI32.dll KERNEL32.dll msvcrt.dll Normaliz.dll
  OLEACC.dll OLEAUT32.dll ole32.dll SHELL32.dll SHLWAPI.dll USER32.dll UxTheme.dll
  VERSION.dll WINSPOOL.DRV WS2_32.dll
)

fail() { echo "windows zip: $*" >&2; exit 1; }

zips=("$build"/lirabo-*-win64.zip)
[ -f "${zips[0]}" ] || fail "no zip in $build (run the windows workflow first)"
zip="${zips[0]}"
work=$(mktemp -d "${TMPDIR:-/tmp}/lirabo-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/a"
(cd "$work/a" && unzip -q "$OLDPWD/$zip")

version=$(cat res/version.txt)
for exe in "$work"/a/*/lirabo.exe "$work"/a/*/lirabo-cli.exe; do
  [ -f "$exe" ] || fail "$(basename "$exe") is missing from the zip"
  name=$(basename "$exe")
  while read -r dll; do
    ok=0
    for allowed in "${ALLOWED_DLLS[@]}"; do
      [ "${dll,,}" = "${allowed,,}" ] && ok=1
    done
    ((ok)) || fail "$name imports $dll, which is not on the allow-list"
  done < <("$OBJDUMP" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)

  manifest=$(wrestool --raw -x -t 24 "$exe")
  grep -q 'processorArchitecture="amd64"' <<<"$manifest" || fail "$name: manifest is not amd64"
  grep -q '<dpiAwareness[^>]*>PerMonitorV2<' <<<"$manifest" || fail "$name: no PerMonitorV2"
  grep -q '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' <<<"$manifest" ||
    fail "$name: manifest names no Windows 10/11"
  grep -q '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' <<<"$manifest" ||
    fail "$name: manifest names no Windows 7"
  if grep -q 'activeCodePage' <<<"$manifest"; then fail "$name: manifest sets activeCodePage"; fi

  strings=$(wrestool --raw -x -t 16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n' | grep -v '^$')
  for key in FileVersion ProductVersion; do
    grep -A1 -x "$key" <<<"$strings" | tail -n 1 | grep -qx "$version" ||
      fail "$name: $key is not $version"
  done
  grep -qx "${name}" <<<"$strings" || fail "$name: OriginalFilename is not $name"
done

# The second build: only what the zip holds (no tests, so nothing runs under wine), from a
# folder of its own.
again="$build-again"
rm -rf "$again"
cmake -S . -B "$again" --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLIRABO_BUILD_TESTS=OFF -DLIRABO_BUILD_BENCH=OFF -DLIRABO_WERROR=ON >/dev/null
cmake --build "$again" -j "$(nproc)" --target lirabo lirabo-cli >/dev/null
(cd "$again" && cpack -G ZIP >/dev/null)
cmp "$zip" "$again/$(basename "$zip")" || fail "two builds of one commit packed different zips"
rm -rf "$again"
echo "windows zip: $(basename "$zip"): DLLs, version block, manifests and a byte-identical rebuild checked"
