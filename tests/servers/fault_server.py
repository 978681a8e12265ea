#!/usr/bin/python3
"""An HTTP server on loopback that answers a storage request the way a
failing service does, chosen by the request's path, /<mode>/<tag>/...,
where the tag keeps one test's count of requests apart from another's:

  ok            reads the body and answers 200, with X-Body-Length and
                X-Body-Sha256 of the bytes it received and X-Method
  status-S-N    answers the first N requests of the path with status S and
                an error document, then as ok
  reset-N       reads half the body of the first N requests of the path and
                then resets the connection, then as ok
  stall         reads the request and never answers

It writes its port to --port-file once it listens, and ends by itself after
--lifetime seconds, so that a test can never leave it running.
"""

import argparse
import hashlib
import http.server
import os
import signal
import socket
import struct
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def seen(self):
        """How many requests of this path came before this one."""
        with self.server.lock:
            count = self.server.counts.get(self.path, 0)
            self.server.counts[self.path] = count + 1
        return count

    def read_body(self, limit=None):
        length = int(self.headers.get("Content-Length") or 0)
        wanted = length if limit is None else min(limit, length)
        data = b""
        while len(data) < wanted:
            piece = self.rfile.read(min(65536, wanted - len(data)))
            if not piece:
                break
            data += piece
        return data

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        parts = self.path.split("/")
        mode = parts[1] if len(parts) > 2 else ""
        earlier = self.seen()
        if mode.startswith("status-"):
            _, status, times = mode.split("-")
            if earlier < int(times):
                self.read_body()
                document = b"<Error><Code>SlowDown</Code><Message>Reduce your request rate.</Message></Error>"
                self.answer(int(status), document, [("Content-Type", "application/xml")])
                return
        elif mode.startswith("reset-"):
            if earlier < int(mode.split("-")[1]):
                self.read_body(int(self.headers.get("Content-Length") or 0) // 2)
                # SO_LINGER with no time: close sends a reset, not an end.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
                return
        elif mode == "stall":
            time.sleep(self.server.lifetime)
            return
        elif mode != "ok":
            self.read_body()
            self.answer(404)
            return
        body = self.read_body()
        self.answer(200, b"", [("X-Body-Length", str(len(body))),
                               ("X-Body-Sha256", hashlib.sha256(body).hexdigest()),
                               ("X-Method", self.command)])

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--spool")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.lock, server.counts, server.lifetime = threading.Lock(), {}, args.lifetime
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    if args.port_file:
        temporary = args.port_file + ".part"
        with open(temporary, "w") as out:
            out.write(str(server.server_address[1]))
        os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
