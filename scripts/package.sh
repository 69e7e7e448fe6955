#!/usr/bin/env bash
# Builds the Debian package from a build folder (default build/default, configured with the
# default preset when it is not yet), checks it with lintian (no errors allowed), unpacks it
# into a scratch folder and runs the unpacked lirabo-cli --version.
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

# lintian warns when it runs as root (as CI does); errors fail the check, warnings are shown.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/lirabo-cli" --version
