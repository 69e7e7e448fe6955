#!/usr/bin/env python3
"""A loopback WHOIS server for tests that drive a program from outside (a console, a shell).

Listens on 127.0.0.1, port 0, prints its port on the first line of standard output, and
answers each request line (RFC 3912: one name, CR LF) as a Verisign server does: a name whose
last character before its suffix is an even digit gets its record, any other name
'No match for "NAME".'. Runs until standard input closes.
"""
import socket
import sys
import threading


def reply_for(name):
    label = name.split(".")[0]
    if label and label[-1].isdigit() and int(label[-1]) % 2 == 0:
        return ("   Domain Name: %s\r\n   Registry Domain ID: 1_DOMAIN_COM-VRSN\r\n"
                ">>> Last update of whois database: 2026-12-24T00:00:00Z <<<\r\n" % name.upper())
    return 'No match for "%s".\r\n>>> Last update of whois database: 2026-12-24T00:00:00Z <<<\r\n' % name.upper()


def serve(conn):
    with conn:
        request = b""
        while not request.endswith(b"\r\n"):
            chunk = conn.recv(512)
            if not chunk:
                return
            request += chunk
        conn.sendall(reply_for(request.decode("ascii", "replace").strip()).encode("ascii"))


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
