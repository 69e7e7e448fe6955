#!/usr/bin/env python3
"""A loopback RDAP server over TLS for tests that drive a program from outside (a shell), such
as the Windows program under wine, whose own test server has no TLS.

    rdap_tls_server.py CERT_FILE KEY_FILE LOG_FILE

Listens on 127.0.0.1, port 0, with the PEM certificate and key given, prints its port on the
first line of standard output, and answers HTTP/1.1 with keep-alive as an RDAP service does
(RFC 9082, 9083): "GET /rdap/domain/NAME" of a name whose last character before its suffix is
an even digit (and of VERISIGN.COM, the probe) gets a domain object whose ldhName is NAME,
any other name a 404 error object. Appends each name asked to LOG_FILE, one a line, once its
TLS handshake has been made. Runs until standard input closes.
"""
import http.server
import json
import ssl
import sys
import threading

PREFIX = "/rdap/domain/"


def is_registered(name):
    label = name.split(".")[0]
    return name == "VERISIGN.COM" or (label[-1:].isdigit() and int(label[-1]) % 2 == 0)


def make_handler(log_file, log_lock):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            if not self.path.startswith(PREFIX):
                self.reply(404, "text/html", b"<html><body>Not Found</body></html>")
                return
            name = self.path[len(PREFIX):].upper()
            with log_lock:
                with open(log_file, "a", encoding="ascii") as log:
                    log.write(name + "\n")
            if is_registered(name):
                body = {"objectClassName": "domain", "ldhName": name, "status": ["active"]}
                self.reply(200, "application/rdap+json", json.dumps(body).encode())
            else:
                body = {"errorCode": 404, "title": "Not Found"}
                self.reply(404, "application/rdap+json", json.dumps(body).encode())

        def reply(self, status, content_type, body):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


def main():
    cert_file, key_file, log_file = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             make_handler(log_file, threading.Lock()))
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
