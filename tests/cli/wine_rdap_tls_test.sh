#!/usr/bin/env bash
# lirabo-cli.exe's RDAP over TLS, where the Windows program's TLS is the system's own
# (Schannel): against a loopback https server with a certificate the test makes for localhost,
# a run whose --ca-file is that certificate gets its verdicts over RDAP; a run whose CA file
# does not vouch for it, or that names the server by an address the certificate does not name,
# gets a TLS failure and no verdict, and no name reaches the server.
#
#   wine_rdap_tls_test.sh WINE LIRABO_CLI_EXE
set -euo pipefail
wine="$1"
exe=$(realpath "$2")
support="$(dirname "$0")/../support"
work=$(mktemp -d "${TMPDIR:-/tmp}/lirabo-rdap-tls.XXXXXX")
cleanup() {
  [ -n "${whois_pid:-}" ] && kill "$whois_pid" 2>/dev/null || true
  [ -n "${rdap_pid:-}" ] && kill "$rdap_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- standard output:" >&2; cat "$work/out" >&2
  echo "--- standard error:" >&2; cat "$work/err" >&2
  exit 1
}

# The server's certificate and an unrelated one, both for localhost.
for which in server other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=lirabo-test-$which" \
    -addext subjectAltName=DNS:localhost -keyout "$work/$which-key.pem" \
    -out "$work/$which-cert.pem" >/dev/null 2>&1 || { echo "openssl req failed" >&2; exit 1; }
done

# Each server lives while its standard input (a FIFO held open here) is. The first line it
# writes is its port, read as it comes (or the end of its output, when it failed to start);
# its output stays open here for as long as it runs.
start_server() {  # NAME COMMAND...: the server's port in $work/NAME-port
  local name="$1" out port
  shift
  mkfifo "$work/$name-in"
  exec {out}< <("$@" <"$work/$name-in")
  echo $! >"$work/$name-pid"
  exec {fd}>"$work/$name-in"
  read -r port <&"$out" || { echo "the $name server did not start" >&2; exit 1; }
  echo "$port" >"$work/$name-port"
}
start_server whois python3 "$support/whois_server.py"
whois_pid=$(cat "$work/whois-pid")
touch "$work/asked"
start_server rdap python3 "$support/rdap_tls_server.py" "$work/server-cert.pem" \
  "$work/server-key.pem" "$work/asked"
rdap_pid=$(cat "$work/rdap-pid")
whois_port=$(head -n 1 "$work/whois-port")
rdap_port=$(head -n 1 "$work/rdap-port")

mkdir "$work/run"
cd "$work/run"
run() {  # HOST CA_FILE: lirabo-cli over RDAP alone; its status in $status
  status=0
  "$wine" "$exe" --format jsonl --protocol rdap --server "127.0.0.1:$whois_port" \
    --rdap-base "https://$1:$rdap_port/rdap/" --ca-file "$2" --give-up-after 2 'QARN[1].COM' \
    >"$work/out" 2>"$work/err" || status=$?
}

# Trusted: every name over RDAP, the even ones registered.
run localhost "$work/server-cert.pem"
[ "$status" = 0 ] || fail "the trusting run ended with status $status, not 0"
[ "$(grep -c '"source": *"rdap"' "$work/out")" = 10 ] || fail "not ten verdicts over RDAP"
grep -q '"name": *"QARN0.COM".*"verdict": *"registered"' "$work/out" || fail "QARN0.COM not registered"
grep -q '"name": *"QARN1.COM".*"verdict": *"available"' "$work/out" || fail "QARN1.COM not available"
grep -qx 'QARN1.COM' "$work/asked" || fail "the server was not asked QARN1.COM"

# Not vouched for (a CA file of another certificate), and a host name the certificate does not
# name: TLS failure told, no verdict, no name asked, the run gives up (status 3).
: >"$work/asked"
for c in "localhost $work/other-cert.pem" "127.0.0.1 $work/server-cert.pem"; do
  read -r host ca <<<"$c"
  run "$host" "$ca"
  [ "$status" = 3 ] || fail "$host with $(basename "$ca"): status $status, not 3"
  if grep -q '"verdict"' "$work/out"; then fail "$host with $(basename "$ca"): a verdict came"; fi
  grep -q "TLS" "$work/err" || fail "$host with $(basename "$ca"): no TLS failure told"
  [ ! -s "$work/asked" ] || fail "$host with $(basename "$ca"): a name reached the server"
done
echo "RDAP over TLS: verdicts with the CA, a TLS failure without it and for another host name"
