#!/usr/bin/env bash
# Builds libcurl (the RDAP check's HTTP client) for 64-bit Windows with mingw-w64, statically,
# from Debian's own source packages (curl, and nghttp2 for HTTP/2), into a cache folder outside
# the checkout. TLS is the system's own (Schannel): certificates are checked against the
# Windows certificate store, so no OpenSSL and no CA bundle go with the programs. Only HTTP and
# HTTPS are built; no compression, IDN, SSH or LDAP libraries are linked in.
#
#   scripts/build-curl-msw.sh [PREFIX]     (default: ~/.cache/lirabo/curl-msw)
#
# The folder is rebuilt only when Debian's source versions or this script have changed (all are
# written to its stamp); otherwise the finished build is reused as it is.
set -euo pipefail

PREFIX=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/lirabo/curl-msw}
HOST=x86_64-w64-mingw32
STAMP="$PREFIX/.lirabo-complete"

# The source version of a package the deb-src entry offers now; empty when none is configured.
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
VERSION=$(source_version curl)
NGHTTP2_VERSION=$(source_version nghttp2)
SCRIPT_SUM=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
WANTED="curl $VERSION nghttp2 $NGHTTP2_VERSION script $SCRIPT_SUM"

mkdir -p "$(dirname "$PREFIX")"
# One build at a time: several build folders may ask for it at once.
exec 8>"$PREFIX.lock"
flock 8

if [ -e "$STAMP" ]; then
  have=$(cat "$STAMP")
  # Without a deb-src entry nothing newer can be fetched: what was built stays.
  if [ -z "$VERSION" ] || [ -z "$NGHTTP2_VERSION" ] || [ "$have" = "$WANTED" ]; then
    exit 0
  fi
  echo "curl for Windows: rebuilding ($have -> $WANTED)"
fi
if [ -z "$VERSION" ] || [ -z "$NGHTTP2_VERSION" ]; then
  echo "no source entry offers curl and nghttp2: run scripts/setup.sh --windows first" >&2
  exit 1
fi

for tool in "$HOST-gcc-posix" dpkg-source cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/setup.sh --windows first" >&2
    exit 1
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lirabo-curl.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fetch() {  # PACKAGE VERSION: its unpacked source folder's path
  apt-get source -qq "$1=$2" >/dev/null 2>&1 || apt-get source -qq "$1" >/dev/null
  local src
  src=$(find "$WORK" -maxdepth 1 -type d -name "$1-*" | head -n 1)
  [ -n "$src" ] || { echo "the $1 source package could not be fetched" >&2; exit 1; }
  echo "$src"
}
echo "curl $VERSION and nghttp2 $NGHTTP2_VERSION for Windows: fetching Debian's source packages"
SRC=$(fetch curl "$VERSION")
NGHTTP2_SRC=$(fetch nghttp2 "$NGHTTP2_VERSION")

LOG="$PREFIX.log"
# Built beside the folder and put in its place when done, so a build folder that links against
# it meanwhile finds the old build whole.
NEW="$PREFIX.new"
rm -rf "$NEW"
echo "curl $VERSION for Windows: configuring and building (log in $LOG)"
# Libraries are looked for in the cross compiler's own root only, and every optional one is
# turned off by name besides, so nothing of the build machine's reaches the Windows build.
CROSS=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$HOST-gcc-posix"
  -DCMAKE_CXX_COMPILER="$HOST-g++-posix" -DCMAKE_RC_COMPILER="$HOST-windres"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$NEW"
  -DCMAKE_FIND_ROOT_PATH=/usr/$HOST -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY)
# HTTP/2 (RFC 9113), which the RDAP check asks for where a server offers it: the library alone.
# Its clock is the system's GetTickCount64: with winpthreads' clock_gettime found as well, the
# source would call a function it then leaves out.
cmake -S "$NGHTTP2_SRC" -B build-nghttp2 "${CROSS[@]}" -DENABLE_LIB_ONLY=ON -DHAVE_CLOCK_GETTIME=0 \
  -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF \
  -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF >"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
cmake --build build-nghttp2 -j"$(nproc)" >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
cmake --install build-nghttp2 >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
cmake -S "$SRC" -B build "${CROSS[@]}" \
  -DCMAKE_C_FLAGS="-D_WIN32_WINNT=0x0601 -DNGHTTP2_STATICLIB" \
  -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$NEW/include" \
  -DNGHTTP2_LIBRARY="$NEW/lib/libnghttp2.a" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON \
  -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NTLM=ON \
  -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_LIBCURL_OPTION=ON \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
  -DENABLE_UNIX_SOCKETS=OFF -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON \
  >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
cmake --build build -j"$(nproc)" >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
cmake --install build >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
# Their licences, which the release zip carries beside the programs they are linked into.
install -D -m 644 "$SRC/COPYING" "$NEW/share/licenses/curl/COPYING"
install -D -m 644 "$NGHTTP2_SRC/COPYING" "$NEW/share/licenses/nghttp2/COPYING"
# The package files name the folder they were installed to: the one they are moved to instead.
grep -rlF "$NEW" "$NEW/lib/cmake" "$NEW/lib/pkgconfig" | xargs -r sed -i "s|$NEW|$PREFIX|g"
echo "$WANTED" >"$NEW/.lirabo-complete"
rm -rf "$PREFIX.old"
[ -e "$PREFIX" ] && mv "$PREFIX" "$PREFIX.old"
mv "$NEW" "$PREFIX"
rm -rf "$PREFIX.old"
echo "curl $VERSION for Windows: ready in $PREFIX"
