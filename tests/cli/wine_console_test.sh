#!/usr/bin/env bash
# lirabo-cli.exe in a real console: wine's console in a pseudo-terminal (tmux), which is what
# a user in cmd sees. The status texts and the input-error lines must come out whole.
#
#   wine_console_test.sh WINE LIRABO_CLI_EXE
set -euo pipefail
wine="$1"
exe=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/lirabo-console.XXXXXX")
session="lirabo-console-$$"
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The loopback server, alive while its standard input (a FIFO held open here) is.
mkfifo "$work/server-in"
python3 "$(dirname "$0")/../support/whois_server.py" <"$work/server-in" >"$work/port" &
server_pid=$!
exec 8>"$work/server-in"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")

# Runs one command line in the console and waits for it to end (it writes its status into a
# file as its last act); prints what the console shows.
run_in_console() {
  local status="$work/status-$1"
  shift
  tmux new-session -d -s "$session" -x 160 -y 50 -c "$work" \
    "$* ; echo \$? > '$status.tmp' && mv '$status.tmp' '$status'; sleep 600"
  for _ in $(seq 600); do [ -e "$status" ] && break; sleep 0.1; done
  [ -e "$status" ] || { echo "the console command did not end: $*" >&2; exit 1; }
  tmux capture-pane -p -t "$session" -S - >"$work/screen"
  tmux kill-session -t "$session"
  cat "$status"
}

fail() { echo "FAIL: $*" >&2; echo "--- the console showed:" >&2; cat "$work/screen" >&2; exit 1; }

status=$(run_in_console run "'$wine' '$exe' --server 127.0.0.1:$port 'QARN[1].COM'")
[ "$status" = 0 ] || fail "a run ended with status $status, not 0"
grep -qx 'QARN0.COM          已注册域名' "$work/screen" || fail "no whole registered line"
grep -qx 'QARN1.COM          未注册域名' "$work/screen" || fail "no whole available line"
grep -qx '查询完成！！！' "$work/screen" || fail "no completion line"
[ "$(grep -c '域名$' "$work/screen")" = 10 ] || fail "not ten verdict lines"

status=$(run_in_console jsonl "'$wine' '$exe' --server 127.0.0.1:$port --format jsonl '品牌[1].COM'")
[ "$status" = 0 ] || fail "a jsonl run ended with status $status"
grep -q '"name": *"品牌1.COM"' "$work/screen" || fail "the jsonl name is not shown as typed"

status=$(run_in_console refused "'$wine' '$exe' 'QARN[1].COMX'")
[ "$status" = 2 ] || fail "a refused pattern ended with status $status, not 2"
grep -qx '输入错误 请检查！！！' "$work/screen" || fail "no whole input-error line"
grep -q '.COM' "$work/screen" || fail "no reason line"
echo "console: verdict, jsonl and input-error lines whole"
