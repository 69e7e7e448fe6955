#!/usr/bin/env bash
# Installs every Debian package needed to build, run, test, benchmark and package the program.
# With --cli only what the command-line build (cmake --preset cli: lirabo-cli and its tests,
# no wxWidgets, no WebKit) needs, with the locale sources its tests make zh_CN.UTF-8 and
# zh_CN.GBK from (localedef, into the build) and the formatter that checks the manual pages.
# With --windows it also installs what the Windows cross-build needs: mingw-w64, wine, and a
# deb-src entry of the project's own so that the wxWidgets and curl source packages can be
# fetched, and builds libcurl for Windows from Debian's source (scripts/build-curl-msw.sh,
# once; again only when the source version or that script changes).
# With --list it prints the packages it would see to, one a line, and installs nothing.
# Idempotent: when everything is present it prints nothing and changes nothing.
set -euo pipefail

CLI_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev nlohmann-json3-dev libidn2-dev libc-ares-dev publicsuffix
  locales groff-base python3
  libcurl4-openssl-dev libssl-dev openssl
)
PACKAGES=(
  "${CLI_PACKAGES[@]}"
  libbenchmark-dev
  libwxgtk3.2-dev libwxgtk-webview3.2-dev libfontconfig-dev
  fonts-arphic-uming fontconfig
  xvfb xauth xdotool x11-apps imagemagick
  maskprocessor
  clang-format-14 clang-tidy-14 clang
  dpkg-dev file lintian
)
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64 wine wine64 dpkg-dev xz-utils icoutils unzip tmux python3
)

WINDOWS=0
CLI=0
LIST=0
for arg in "$@"; do
  case "$arg" in
    --windows) WINDOWS=1 ;;
    --cli) CLI=1 ;;
    --list) LIST=1 ;;
    *) echo "usage: $0 [--cli | --windows] [--list]" >&2; exit 64 ;;
  esac
done
((CLI)) && PACKAGES=("${CLI_PACKAGES[@]}")
if ((LIST)); then
  wanted=("${PACKAGES[@]}")
  ((WINDOWS)) && wanted+=("${WINDOWS_PACKAGES[@]}")
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The source entries of the project's own: the system's binary entries, as deb-src.
SRC_SOURCES=/etc/apt/sources.list.d/lirabo-src.sources
SRC_LIST=/etc/apt/sources.list.d/lirabo-src.list
UPDATE=0
if ((WINDOWS)) && [ ! -e "$SRC_SOURCES" ] && [ ! -e "$SRC_LIST" ]; then
  entries=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    [ "$f" = "$SRC_SOURCES" ] && continue
    entries+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types: deb(\n|$)/' "$f" |
      sed 's/^Types: deb$/Types: deb-src/')
  done
  lines=""
  [ -e /etc/apt/sources.list ] && lines=$(sed -n 's/^deb /deb-src /p' /etc/apt/sources.list)
  if [ -z "$entries" ] && [ -z "$lines" ]; then
    echo "no Debian binary source entries to derive a deb-src entry from" >&2
    exit 1
  fi
  [ -n "$entries" ] && printf '%s\n' "$entries" | $SUDO tee "$SRC_SOURCES" >/dev/null
  [ -n "$lines" ] && printf '%s\n' "$lines" | $SUDO tee "$SRC_LIST" >/dev/null
  UPDATE=1
fi

wanted=("${PACKAGES[@]}")
((WINDOWS)) && wanted+=("${WINDOWS_PACKAGES[@]}")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]} || UPDATE)); then
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows tests run the programs under wine in the locale of a Chinese Windows (code
# page 936), which wine takes from the Linux locale zh_CN.UTF-8.
if ((WINDOWS)) && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# libcurl for the Windows programs' RDAP check (Schannel, static), in the cache folder that the
# windows preset reads; it returns at once when the build there is current.
if ((WINDOWS)); then
  bash "$(dirname "$0")/build-curl-msw.sh"
fi
