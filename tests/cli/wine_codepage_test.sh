#!/usr/bin/env bash
# lirabo-cli.exe on a Windows whose code page cannot write the status texts (1252, an English
# or European Windows, which wine takes from the locale C.UTF-8: en-US): standard output and the
# results files are UTF-8, the files marked with the UTF-8 byte-order mark, and a Chinese
# pattern is taken whole.
#
#   wine_codepage_test.sh WINE LIRABO_CLI_EXE
set -euo pipefail
wine="$1"
exe=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/lirabo-cp1252.XXXXXX")
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The server lives while its standard input (a FIFO held open here) is; the first line it
# writes is its port, read as it comes (or the end of its output, when it failed to start).
mkfifo "$work/server-in"
exec {server_out}< <(python3 "$(dirname "$0")/../support/whois_server.py" <"$work/server-in")
server_pid=$!
exec 8>"$work/server-in"
read -r port <&"$server_out" || fail "the WHOIS server did not start"

mkdir "$work/run"
cd "$work/run"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
status=0
"$wine" "$exe" --server "127.0.0.1:$port" 'QARN[1].COM' >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || fail "the run ended with status $status: $(cat "$work/err")"
sed -i 's/\r$//' "$work/out"  # standard output in text mode: CR LF
grep -qx 'QARN1.COM          未注册域名' "$work/out" || fail "standard output is not UTF-8: $(head -c 200 "$work/out" | od -c | head -5)"
grep -qx 'QARN0.COM          已注册域名' "$work/out" || fail "no registered line in UTF-8"
files=(*.txt)
[ "${#files[@]}" = 1 ] || fail "not one results file: ${files[*]}"
[ "${files[0]}" = 'Lirabo 域名查询系统1.txt' ] || fail "the results file is named ${files[0]}"
expected=$(printf '\xEF\xBB\xBF'; for n in 1 3 5 7 9; do printf 'QARN%d.COM          未注册域名\r\n' "$n"; done)
sorted=$(head -c 3 "${files[0]}"; tail -c +4 "${files[0]}" | sort)
[ "$sorted" = "$expected" ] || fail "the results file holds: $(od -c "${files[0]}" | head -8)"

count=$("$wine" "$exe" --count '品牌[1].COM' 2>"$work/err") || fail "a Chinese pattern was refused: $(cat "$work/err")"
[ "${count%$'\r'}" = 10 ] || fail "a Chinese pattern counts $count names"
echo "code page 1252: UTF-8 output, marked UTF-8 results files, a Chinese pattern taken"
