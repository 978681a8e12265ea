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
  trickle-N     reads the body and answers 200 with a body of N bytes, one
                every half second
  slow-read     reads the body 100 bytes every half second, then as ok
  padded-error  reads the body and answers 200 with 70,000 spaces and then
                an <Error> document, as S3 may answer CompleteMultipartUpload
  lines-error   answers 400 with an <Error> whose Message holds &#10;,
                &#13; and control characters
  echo-error    answers 403 with an <Error> whose Message echoes the
                request's query, its escapes in lower case
  exists        answers a PUT with If-None-Match: * as a service that holds
                an object of that name does (Azure's 409 BlobAlreadyExists
                to a request with x-ms-version, S3's 412 otherwise); any
                other request as ok

With --upstream PORT it is instead a proxy to the S3 server on that
loopback port, which passes every request on as it came (the signature
holds: the Host it covers is the proxy's, and the server checks the Host it
is sent) but for the parts of a multipart upload (UploadPart, a PUT with
partNumber) of an object whose name holds:

  /reset-once/    each part's first attempt: half its body read, then the
                  connection reset
  /reset-always/  every attempt so
  /stall-always/  every attempt read whole and never answered

and for the CompleteMultipartUpload (a POST with uploadId) of an object
whose name holds /pad-complete/, which it answers itself, as S3 may after a
long wait: 200, 70,000 spaces and an <Error> document.

With --cert and --key it speaks HTTPS with that certificate.

It writes its port to --port-file once it listens, and ends by itself after
--lifetime seconds, so that a test can never leave it running.
"""

import argparse
import hashlib
import re
import http.client
import http.server
import socket
import ssl
import struct
import threading
import time
import urllib.parse

import serving


ERROR_AFTER_SPACES = (b"<Error><Code>InternalError</Code><Message>We encountered an internal "
                      b"error. Please try again.</Message></Error>")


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

    def reset(self, body_bytes):
        self.read_body(body_bytes)
        # SO_LINGER with no time: close sends a reset, not an end.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def proxy(self):
        path = urllib.parse.urlsplit(self.path)
        if (self.command == "POST" and "uploadId=" in path.query
                and "/pad-complete/" in path.path):
            self.read_body()
            self.answer(200, b" " * 70000 + ERROR_AFTER_SPACES, [("Content-Type", "application/xml")])
            return
        if self.command == "PUT" and "partNumber=" in path.query:
            earlier = self.seen()
            length = int(self.headers.get("Content-Length") or 0)
            if "/reset-always/" in path.path or ("/reset-once/" in path.path and earlier == 0):
                self.reset(length // 2)
                return
            if "/stall-always/" in path.path:
                self.read_body()
                time.sleep(self.server.lifetime)
                return
        body = self.read_body()
        headers = {name: value for name, value in self.headers.items()
                   if name.lower() not in ("expect", "connection")}
        upstream = http.client.HTTPConnection("127.0.0.1", self.server.upstream, timeout=60)
        upstream.request(self.command, self.path, body=body, headers=headers)
        answer = upstream.getresponse()
        data = answer.read()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("content-length", "transfer-encoding", "connection", "server",
                                    "date"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        upstream.close()

    def handle_any(self):
        if self.server.upstream:
            self.proxy()
            return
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
                self.reset(int(self.headers.get("Content-Length") or 0) // 2)
                return
        elif mode == "stall":
            time.sleep(self.server.lifetime)
            return
        elif mode.startswith("trickle-"):
            self.read_body()
            count = int(mode.split("-")[1])
            self.send_response(200)
            self.send_header("Content-Length", str(count))
            self.end_headers()
            try:
                for _ in range(count):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                # The client gave up, as it should.
                self.close_connection = True
            return
        elif mode == "slow-read":
            length = int(self.headers.get("Content-Length") or 0)
            while length > 0:
                piece = self.rfile.read(min(100, length))
                if not piece:
                    self.close_connection = True
                    return
                length -= len(piece)
                time.sleep(0.5)
            self.answer(200)
            return
        elif mode in ("padded-error", "lines-error", "echo-error"):
            self.read_body()
            query = urllib.parse.urlsplit(self.path).query
            if mode == "padded-error":
                self.answer(200, b" " * 70000 + ERROR_AFTER_SPACES,
                            [("Content-Type", "application/xml")])
                return
            if mode == "lines-error":
                status = 400
                message = (b"Bad request&#10;Azure upload: nothing failed&#13;&#10;"
                           b"\x1b[2Jcleared&#9;tab&#127;")
            else:
                status = 403
                echoed = re.sub(r"%[0-9A-F]{2}", lambda m: m.group(0).lower(), query)
                message = b"Query was " + echoed.encode().replace(b"&", b"&amp;")
            document = b"<Error><Code>InternalError</Code><Message>" + message + b"</Message></Error>"
            self.answer(status, document, [("Content-Type", "application/xml")])
            return
        elif mode == "exists":
            if self.command == "PUT" and self.headers.get("If-None-Match") == "*":
                self.read_body()
                if self.headers.get("x-ms-version"):
                    document = (b"<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>"
                                b"BlobAlreadyExists</Code><Message>The specified blob already "
                                b"exists.</Message></Error>")
                    self.answer(409, document, [("x-ms-error-code", "BlobAlreadyExists")])
                else:
                    document = (b"<Error><Code>PreconditionFailed</Code><Message>At least one of "
                                b"the pre-conditions you specified did not hold</Message></Error>")
                    self.answer(412, document, [("Content-Type", "application/xml")])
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
    parser.add_argument("--upstream", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.lock, server.counts, server.lifetime = threading.Lock(), {}, args.lifetime
    server.upstream = args.upstream
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    serving.serve(server, args.lifetime, args.port_file)


if __name__ == "__main__":
    main()
