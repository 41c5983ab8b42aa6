#!/usr/bin/env python3
"""Loopback update server for the tests.

Serves the files under ROOT. A file may carry a sibling "<name>.fault" that
changes how it is served:
  short           Content-Length larger than the body, then the connection closes
  nolength        no Content-Length; the body ends when the connection closes
  stall           headers and half the body, then nothing more
  stall-headers   nothing at all
  drip            1024 bytes every 20 ms
  redirect URL    302 to URL
  status CODE     that status with the file as body
A missing file is a 404 whose body looks like a version. /echo-headers
returns the request headers; /requests the paths asked for so far, one a
line (itself left out). Prints the port on the first line of stdout.
"""
import http.server
import os
import posixpath
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]
REQUESTS = []
REQUESTS_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, length=None, headers=()):
        self.send_response(code)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/requests":
            with REQUESTS_LOCK:
                body = "".join(p + "\n" for p in REQUESTS).encode()
            self.send_body(200, body, len(body))
            return
        with REQUESTS_LOCK:
            REQUESTS.append(path)
        if path == "/echo-headers":
            body = str(self.headers).encode()
            self.send_body(200, body, len(body))
            return
        parts = [p for p in path.split("/") if p]
        if any(p in (".", "..") for p in parts):
            self.send_body(400, b"bad", 3)
            return
        file = os.path.join(ROOT, *parts)
        if not os.path.isfile(file):
            self.send_body(404, b"9.9.9\n", 6)
            return
        with open(file, "rb") as f:
            body = f.read()
        fault = []
        if os.path.isfile(file + ".fault"):
            with open(file + ".fault") as f:
                fault = f.read().split()
        kind = fault[0] if fault else ""
        if kind == "short":
            self.send_body(200, body, len(body) + 1000)
        elif kind == "nolength":
            self.send_body(200, body)
        elif kind == "stall-headers":
            time.sleep(3600)
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(3600)
        elif kind == "drip":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(0, len(body), 1024):
                self.wfile.write(body[i : i + 1024])
                self.wfile.flush()
                time.sleep(0.02)
        elif kind == "redirect":
            self.send_body(302, b"", 0, [("Location", fault[1])])
        elif kind == "status":
            self.send_body(int(fault[1]), body, len(body))
        else:
            self.send_body(200, body, len(body))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is part of the tests


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
