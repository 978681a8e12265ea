#!/usr/bin/python3
"""A stand-in for the Telegram Bot API's sendDocument and sendMessage, and
for a heartbeat service, on loopback only.

Every request is kept in the spool folder: <n>.json holds the path, the
form fields and the uploaded file's name (and the method when it is not
POST, the status when it is not 200), <n>.document the uploaded bytes. It answers as the Bot API does: a
field that is not UTF-8 gets 400 Bad Request (the Bot API takes UTF-8
only), and so does a sendMessage text that is empty or longer than 4096
characters (counted here in UTF-16 code units, the stricter count). getMe
answers with the bot (--bot-username) and getChat with the chat. With
--token, a request for any other token gets 401 Unauthorized; with --chat
ID:TYPE:TITLE (repeatable) only those chats are known, and a request for
another chat_id gets 400 "Bad Request: chat not found" (without --chat every
chat is a group "Backups"). With --too-many N the first N POST requests get 429 Too Many Requests with
parameters.retry_after (--retry-after seconds), and a Retry-After header too
with --retry-after-header. With --stall it takes requests and never answers.
It ends by itself after --lifetime seconds so a test can never leave it
running.
"""

import argparse
import email.parser
import email.policy
import http.server
import json
import os
import threading
import time
import urllib.parse

import serving


def parse_form(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    fields, files, not_utf8 = {}, {}, []
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        filename = part.get_param("filename", header="content-disposition")
        payload = part.get_payload(decode=True) or b""
        if filename is None:
            try:
                fields[name] = payload.decode("utf-8")
            except UnicodeDecodeError:
                fields[name] = payload.decode("utf-8", errors="replace")
                not_utf8.append(name)
        else:
            files[name] = (filename, payload)
    return fields, files, not_utf8


def refusal(path, fields, not_utf8):
    """The Bot API's 400 description for a request it refuses, or None."""
    if not_utf8:
        return "Bad Request: strings must be encoded in UTF-8"
    if path.endswith("/sendMessage"):
        text = fields.get("text", "")
        if not text:
            return "Bad Request: message text is empty"
        if len(text.encode("utf-16-le")) // 2 > 4096:
            return "Bad Request: message is too long"
    return None


def bot_request(path):
    """The token and the method of a Bot API path, and its query's fields."""
    parts = urllib.parse.urlsplit(path)
    segments = parts.path.split("/")
    if len(segments) != 3 or not segments[1].startswith("bot"):
        return None, None, {}
    query = dict(urllib.parse.parse_qsl(parts.query))
    return segments[1][len("bot"):], segments[2], query


def bot_answer(server, path, fields):
    """(status, answer) for what the bot's token and chat decide, or None."""
    token, method, query = bot_request(path)
    if method is None:
        return None
    if server.token is not None and token != server.token:
        return 401, {"ok": False, "error_code": 401, "description": "Unauthorized"}
    if method == "getMe":
        return 200, {"ok": True, "result": {
            "id": 4242, "is_bot": True, "first_name": "Backup Bot",
            "username": server.bot_username}}
    chat_id = fields.get("chat_id", query.get("chat_id"))
    if chat_id is None:
        return None
    if server.chats is not None and chat_id not in server.chats:
        return 400, {"ok": False, "error_code": 400,
                     "description": "Bad Request: chat not found"}
    if method == "getChat":
        kind, title = (server.chats or {}).get(chat_id, ("group", "Backups"))
        chat = {"id": int(chat_id) if chat_id.lstrip("-").isdigit() else -1001234567890,
                "type": kind, "title": title}
        return 200, {"ok": True, "result": chat}
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer({}, {}, [], "GET")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        fields, files, not_utf8 = parse_form(self.headers.get("Content-Type", ""), body)
        self.answer(fields, files, not_utf8, "POST")

    def answer(self, fields, files, not_utf8, method):
        server = self.server
        if server.stall:
            time.sleep(server.lifetime)
            return
        bad_request = refusal(self.path, fields, not_utf8) if method == "POST" else None
        decided = None if bad_request else bot_answer(server, self.path, fields)
        with server.lock:
            server.count += 1
            number = server.count
            refused = (method == "POST" and server.refusals > 0 and bad_request is None
                       and decided is None)
            if refused:
                server.refusals -= 1
        status = 400 if bad_request else 429 if refused else 200
        if decided is not None:
            status = decided[0]
        # A POST that is answered keeps the record's first form, which tests
        # compare whole.
        record = {"method": method} if method != "POST" else {}
        record.update({"path": self.path, "fields": fields,
                       "files": {name: filename for name, (filename, _) in files.items()}})
        if status != 200:
            record["status"] = status
        spool = server.spool
        if "document" in files and status == 200:
            with open(os.path.join(spool, "%d.document" % number), "wb") as out:
                out.write(files["document"][1])
        # The record goes last: once it is there, the request is complete.
        temporary = os.path.join(spool, "%d.json.part" % number)
        with open(temporary, "w") as out:
            json.dump(record, out)
        os.rename(temporary, os.path.join(spool, "%d.json" % number))
        if decided is not None:
            answer = decided[1]
        elif bad_request:
            answer = {"ok": False, "error_code": 400, "description": bad_request}
        elif refused:
            wait = server.retry_after
            answer = {"ok": False, "error_code": 429,
                      "description": "Too Many Requests: retry after %d" % wait,
                      "parameters": {"retry_after": wait}}
        else:
            answer = {"ok": True, "result": {"message_id": number}}
        answer = json.dumps(answer).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        if refused and server.retry_after_header:
            self.send_header("Retry-After", str(server.retry_after))
        self.end_headers()
        self.wfile.write(answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--spool", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--too-many", type=int, default=0)
    parser.add_argument("--retry-after", type=int, default=1)
    parser.add_argument("--retry-after-header", action="store_true")
    parser.add_argument("--stall", action="store_true")
    parser.add_argument("--token")
    parser.add_argument("--bot-username", default="backup_test_bot")
    parser.add_argument("--chat", action="append")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.spool, server.count, server.lock = args.spool, 0, threading.Lock()
    server.refusals, server.retry_after = args.too_many, args.retry_after
    server.retry_after_header, server.stall = args.retry_after_header, args.stall
    server.lifetime = args.lifetime
    server.token, server.bot_username = args.token, args.bot_username
    server.chats = None
    if args.chat:
        server.chats = {}
        for chat in args.chat:
            chat_id, kind, title = chat.split(":", 2)
            server.chats[chat_id] = (kind, title)
    os.makedirs(args.spool, exist_ok=True)
    serving.serve(server, args.lifetime, args.port_file)


if __name__ == "__main__":
    main()
