#!/usr/bin/python3
"""A proxy in front of the Blob service of Azurite, on loopback only, that
breaks chosen uploads half-way through.

Every request is passed on to --upstream as it came and its answer passed
back, except a PUT with a body whose blob name holds "stall" or "reset" and
that is not the first block of a blob (a block id whose last five digits are
"00000"): of such a
request only the first half of the body is read, and then the proxy stops
reading and never answers ("stall"), or breaks the connection with a TCP
reset ("reset"). A Put Blob breaks so, and so does every block after the
first of a blob written in blocks, so a first block is left uncommitted.

It writes its port to --port-file once it listens and ends by itself after
--lifetime seconds, so a test can never leave it running.
"""

import argparse
import base64
import http.client
import http.server
import socket
import struct
import threading
import urllib.parse

import serving



def first_block(query):
    """Whether the query names the first block of an upload: its id, in
    Base64, ends in the block number 00000."""
    for value in urllib.parse.parse_qs(query).get("blockid", []):
        try:
            if base64.b64decode(value).endswith(b"00000"):
                return True
        except ValueError:
            pass
    return False


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    upstream = None

    def log_message(self, format, *args):
        print(format % args, flush=True)

    def fault(self):
        split = urllib.parse.urlsplit(self.path)
        if self.command != "PUT" or first_block(split.query):
            return None
        name = split.path.rsplit("/", 1)[-1]
        for fault in ("stall", "reset"):
            if fault in name:
                return fault
        return None

    def relay(self):
        length = int(self.headers.get("Content-Length", "0"))
        fault = self.fault() if length > 0 else None
        if fault:
            self.rfile.read(length // 2)
            if fault == "reset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                self.connection.close()
            else:
                # Nothing more is read or answered until the proxy ends.
                threading.Event().wait()
            self.close_connection = True
            return
        body = self.rfile.read(length) if length else None
        headers = {name: value for name, value in self.headers.items()
                   if name.lower() not in ("host", "connection", "expect")}
        connection = http.client.HTTPConnection("127.0.0.1", self.upstream, timeout=60)
        connection.request(self.command, self.path, body=body, headers=headers)
        answer = connection.getresponse()
        data = answer.read()
        self.send_response_only(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in ("connection", "transfer-encoding", "content-length"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        connection.close()

    do_GET = do_PUT = do_HEAD = do_DELETE = do_POST = relay


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--lifetime", type=int, default=300)
    arguments = parser.parse_args()
    Proxy.upstream = arguments.upstream
    server = http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), Proxy)
    server.daemon_threads = True
    serving.serve(server, arguments.lifetime, arguments.port_file)


if __name__ == "__main__":
    main()
