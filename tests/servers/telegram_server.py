#!/usr/bin/python3
"""A stand-in for the Telegram Bot API's sendDocument, on loopback only.

Every request is kept in the spool folder: <n>.json holds the method path,
the form fields and the uploaded file's name, <n>.document the uploaded
bytes. It answers as the Bot API does, and ends by itself after --lifetime
seconds so a test can never leave it running.
"""

import argparse
import email.parser
import email.policy
import http.server
import json
import os
import signal
import threading


def parse_form(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    fields, files = {}, {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        filename = part.get_param("filename", header="content-disposition")
        payload = part.get_payload(decode=True) or b""
        if filename is None:
            fields[name] = payload.decode("utf-8")
        else:
            files[name] = (filename, payload)
    return fields, files


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        fields, files = parse_form(self.headers.get("Content-Type", ""), body)
        with self.server.lock:
            self.server.count += 1
            number = self.server.count
        record = {"path": self.path, "fields": fields,
                  "files": {name: filename for name, (filename, _) in files.items()}}
        spool = self.server.spool
        if "document" in files:
            with open(os.path.join(spool, "%d.document" % number), "wb") as out:
                out.write(files["document"][1])
        # The record goes last: once it is there, the request is complete.
        temporary = os.path.join(spool, "%d.json.part" % number)
        with open(temporary, "w") as out:
            json.dump(record, out)
        os.rename(temporary, os.path.join(spool, "%d.json" % number))
        answer = json.dumps({"ok": True, "result": {"message_id": number}}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--spool", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.spool, server.count, server.lock = args.spool, 0, threading.Lock()
    os.makedirs(args.spool, exist_ok=True)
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
