#!/usr/bin/env python3
"""A loopback WHOIS server for tests that drive a program from outside (a console, a shell),
and for the README's example session.

    whois_server.py [--port PORT] [--available NAME[,NAME...]]

Listens on 127.0.0.1, port PORT (default 0: one the system picks), prints its port on the first
line of standard output, and answers each request line (RFC 3912: one name, CR LF) as a Verisign
server does: a registered name gets its record, any other 'No match for "NAME".'. With
--available every name is registered but the names given (ASCII case ignored); without it a name
whose last character before its suffix is an even digit is registered. Runs until standard input
closes or, when standard input is a terminal, until it is stopped (Ctrl-C).
"""
import os
import signal
import socket
import sys
import threading

LAST_UPDATE = ">>> Last update of whois database: 2026-12-24T00:00:00Z <<<\r\n"


def even_digit_registered(name):
    label = name.split(".")[0]
    return bool(label) and label[-1].isdigit() and int(label[-1]) % 2 == 0


def reply_for(name, is_registered):
    if is_registered(name):
        return ("   Domain Name: %s\r\n   Registry Domain ID: 1_DOMAIN_COM-VRSN\r\n" % name.upper()
                + LAST_UPDATE)
    return 'No match for "%s".\r\n' % name.upper() + LAST_UPDATE


def serve(conn, is_registered):
    with conn:
        request = b""
        while not request.endswith(b"\r\n"):
            chunk = conn.recv(512)
            if not chunk:
                return
            request += chunk
        name = request.decode("ascii", "replace").strip()
        conn.sendall(reply_for(name, is_registered).encode("ascii"))


def parse_arguments(args):
    """(port, is_registered) from the command line; exits with status 64 on a wrong one."""
    port = 0
    is_registered = even_digit_registered

    def refuse():
        print("usage: whois_server.py [--port PORT] [--available NAME[,NAME...]]", file=sys.stderr)
        sys.exit(64)

    while args:
        option = args.pop(0)
        if option not in ("--port", "--available") or not args:
            refuse()
        value = args.pop(0)
        if option == "--port":
            if not value.isdigit() or int(value) > 65535:
                refuse()
            port = int(value)
        else:
            available = {name.upper() for name in value.split(",") if name}
            is_registered = lambda name, available=available: name.upper() not in available
    return port, is_registered


def main():
    port, is_registered = parse_arguments(sys.argv[1:])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn, is_registered), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    try:
        if os.isatty(sys.stdin.fileno()):
            signal.pause()
        else:
            sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
