#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build/default, configured with the
# default preset when it is not yet), checks its fields and lintian (no errors or warnings),
# unpacks it into a scratch folder and runs the unpacked lirabo-cli --version.
#
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/default}"
[ -f "$build/CPackConfig.cmake" ] || cmake --preset default >/dev/null
cmake --build "$build" -j 4 >/dev/null
rm -f "$build"/lirabo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/lirabo_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

# A CJK font is recommended: without one every label of the dialog is drawn as boxes; and
# bash-completion, without which the completion of lirabo-cli is never loaded.
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "Recommends: $recommends"
[[ $recommends == *fonts-arphic-uming* ]] || { echo "no CJK font recommended" >&2; exit 1; }
[[ ", $recommends," == *", bash-completion,"* ]] || { echo "bash-completion not recommended" >&2; exit 1; }

# lintian warns when it runs as root (as CI does); errors and warnings fail the check, and so
# does a desktop entry without keywords (an info tag); the other info tags are shown.
tags=$(lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2))
[ -z "$tags" ] || printf '%s\n' "$tags"
if grep -q 'desktop-entry-lacks-keywords-entry' <<<"$tags"; then
  echo "the desktop entry has no Keywords" >&2
  exit 1
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/lirabo-cli" --version
