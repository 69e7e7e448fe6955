#!/usr/bin/env bash
# Builds the wxWidgets libraries the dialog uses (base, core, webview) for 64-bit Windows with
# mingw-w64, statically, from Debian's own source package, into a cache folder outside the
# checkout. A folder that already holds a finished build of this script is reused as it is;
# one this script did not make (its stamp names the script's checksum) is made again.
#
#   scripts/build-wx-msw.sh [PREFIX]     (default: ~/.cache/lirabo/wx-msw-3.2.2)
#
# Debian's source leaves out the bundled image and compression libraries, so the build does
# without them: the dialog's icon comes from an .ico resource, not PNG.
set -euo pipefail

VERSION=3.2.2
PREFIX=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/lirabo/wx-msw-$VERSION}
HOST=x86_64-w64-mingw32
STAMP="$PREFIX/.lirabo-complete"

SCRIPT_SUM=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
WANTED="wxWidgets $VERSION script $SCRIPT_SUM"

if [ -e "$STAMP" ]; then
  [ "$(cat "$STAMP")" = "$WANTED" ] && exit 0
  echo "wxWidgets $VERSION for Windows: rebuilding, this script has changed"
  rm -rf "$PREFIX"
fi

for tool in "$HOST-gcc-posix" "$HOST-g++-posix" dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/setup.sh --windows first" >&2
    exit 1
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lirabo-wx.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
echo "wxWidgets $VERSION for Windows: fetching Debian's source package"
apt-get source -qq "wxwidgets3.2=$VERSION+dfsg-2" >/dev/null 2>&1 || apt-get source -qq wxwidgets3.2 >/dev/null
SRC=$(find "$WORK" -maxdepth 1 -type d -name "wxwidgets3.2-$VERSION*" | head -n 1)
if [ -z "$SRC" ]; then
  echo "the wxWidgets $VERSION source package could not be fetched" >&2
  exit 1
fi

# What the programs do not use, left out so the build makes only what they link: the net
# and debug-report libraries (sockets, protocols, URLs), and the controls, dialogs and
# frameworks the dialog has none of (it has a text box, buttons, labels, a timer and the
# browser pane; the tests add the clipboard and the input simulator).
UNUSED=(
  --disable-sockets --disable-ipv6 --disable-protocols --disable-ftp --disable-http
  --disable-fileproto --disable-url --disable-fs_inet --disable-debugreport
  --disable-joystick --disable-dialupman --disable-taskbaricon --disable-taskbarbutton
  --disable-notifmsg --disable-richtooltip --disable-aboutdlg --disable-printarch
  --disable-postscript --disable-docview --disable-mdi --disable-mdidoc --disable-help
  --disable-mshtmlhelp --disable-grid --disable-dataviewctrl --disable-treelist
  --disable-calendar --disable-datepick --disable-timepick --disable-wizarddlg
  --disable-animatectrl --disable-bannerwindow --disable-bmpcombobox
  --disable-commandlinkbutton --disable-hyperlink --disable-editablebox
  --disable-addremovectrl --disable-rearrangectrl --disable-splash --disable-tipdlg
  --disable-tipwindow --disable-infobar --disable-sash --disable-splitter
  --disable-listbook --disable-choicebook --disable-toolbook --disable-treebook
  --disable-collpane --disable-colourpicker --disable-filepicker --disable-dirpicker
  --disable-fontpicker --disable-fontdlg --disable-finddlg --disable-numberdlg
  --disable-textdlg --disable-richmsgdlg --disable-busyinfo --disable-creddlg --disable-actindicator
  --disable-searchctrl --disable-slider --disable-togglebtn --disable-toolbar
  --disable-tbarnative --disable-statusbar --disable-prefseditor --disable-odcombobox
  --disable-fswatcher --disable-secretstore --disable-ipc --disable-tarstream --disable-spellcheck
)

mkdir build && cd build
echo "wxWidgets $VERSION for Windows: configuring (log in $PREFIX.log)"
mkdir -p "$(dirname "$PREFIX")"
LOG="$PREFIX.log"
"$SRC/configure" --host=$HOST --build=x86_64-linux-gnu --prefix="$PREFIX" \
  CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" \
  CXXFLAGS="-O2 -std=gnu++20" CFLAGS="-O2" \
  --with-msw --disable-shared --enable-unicode --disable-debug_flag \
  --without-libpng --without-libjpeg --without-libtiff --without-zlib --without-expat \
  --without-liblzma --without-regex --without-nanosvg --disable-svg --without-opengl \
  --disable-xrc --disable-html --disable-htmlhelp --disable-richtext \
  --disable-aui --disable-propgrid --disable-ribbon --disable-stc --disable-mediactrl \
  --disable-webrequest --disable-sound --disable-gif --disable-pcx \
  --disable-iff --disable-pnm --disable-tga --disable-xpm --disable-ico_cur \
  --enable-webview --enable-webviewie --disable-webviewedge \
  "${UNUSED[@]}" \
  >"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
echo "wxWidgets $VERSION for Windows: building"
make -j"$(nproc)" >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
make install >>"$LOG" 2>&1 || { tail -n 30 "$LOG" >&2; exit 1; }
echo "$WANTED" >"$STAMP"
echo "wxWidgets $VERSION for Windows: ready in $PREFIX"
