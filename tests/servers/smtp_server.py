#!/usr/bin/python3
"""A stand-in for an SMTP submission server (Gmail's smtps port), on loopback.

TLS from the first byte, and AUTH required for the one account given.
--mode picks a fault: "drop-data" closes the connection part-way through
the message data, "stall-data" stops reading and answering there and keeps
the connection open, "mute" takes connections and never says anything (no
TLS handshake either), "no-auth" takes mail without offering a login. Every
message taken is kept in the spool folder: <n>.eml holds its data as sent
(dot-stuffing undone), <n>.json the envelope (mail_from, rcpt_tos); the
record goes last, once the message is complete, and both are there before
the server confirms the message. It ends by itself after --lifetime seconds,
or on SIGTERM, so a test can never leave it running.

Run it with Debian's /usr/bin/python3, which sees python3-aiosmtpd.
"""

import argparse
import asyncio
import json
import logging
import os
import signal
import socket
import ssl
import threading
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class SpoolHandler:
    """Takes every message and keeps it."""

    def __init__(self, spool):
        self.spool = spool
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
        base = os.path.join(self.spool, str(number))
        with open(base + ".eml", "wb") as out:
            out.write(envelope.original_content)
        record = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}
        with open(base + ".json.part", "w") as out:
            json.dump(record, out)
        os.rename(base + ".json.part", base + ".json")
        return "250 2.0.0 OK"


# Message data the faulty modes take in before they misbehave: well into
# the attachment of any test's mail.
DATA_BEFORE_FAULT = 2048


class DroppingSMTP(SMTP):
    """Mode "drop-data": the connection breaks off in the message data."""

    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.readexactly(DATA_BEFORE_FAULT)
        self.transport.abort()


class StallingSMTP(SMTP):
    """Mode "stall-data": reads no more and never answers, connection open."""

    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.readexactly(DATA_BEFORE_FAULT)
        await asyncio.sleep(24 * 60 * 60)


# The ways the server can behave: the SMTP session of each ("mute" has none).
MODES = {"normal": SMTP, "drop-data": DroppingSMTP, "stall-data": StallingSMTP, "mute": None,
         "no-auth": SMTP}


def make_authenticator(user, password):
    expected = LoginPassword(user.encode("utf-8"), password.encode("utf-8"))

    def authenticate(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data == expected:
            return AuthResult(success=True)
        # handled=False: the server answers 535 itself; otherwise it would
        # send nothing and the client would wait for its own timeout.
        return AuthResult(success=False, handled=False)

    return authenticate


class FreePortController(Controller):
    """A Controller that also listens on a free port when given port 0, and
    runs the session class of its mode."""

    def __init__(self, session, *args, **kwargs):
        self.session = session
        super().__init__(*args, **kwargs)

    def factory(self):
        return self.session(self.handler, **self.SMTP_kwargs)

    def _trigger_server(self):
        # The server is listening by now; the check connection that the
        # Controller makes must go to the port it actually got.
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()


def write_atomically(path, text):
    with open(path + ".part", "w") as out:
        out.write(text)
    os.rename(path + ".part", path)


def serve_mute(host, port):
    """Takes connections and holds them open without a word; gives the port."""
    listener = socket.create_server((host, port))
    held = []

    def accept():
        while True:
            held.append(listener.accept()[0])

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--spool", required=True)
    parser.add_argument("--mode", choices=sorted(MODES), default="normal")
    parser.add_argument("--lifetime", type=float, default=600)
    # Above the base64 of the largest archive the tests send.
    parser.add_argument("--max-size", type=int, default=128 * 1024 * 1024)
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    os.makedirs(args.spool, exist_ok=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    # TLS is implicit here, which aiosmtpd does not count as TLS for AUTH, and
    # warns of; its other notes are about its own coming changes.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    if args.mode == "mute":
        port = serve_mute(args.host, args.port)
        if args.port_file:
            write_atomically(args.port_file, str(port))
        time.sleep(args.lifetime)
        os._exit(0)
    controller = FreePortController(
        MODES[args.mode],
        SpoolHandler(args.spool),
        hostname=args.host,
        port=args.port,
        ssl_context=context,
        server_hostname="localhost",
        authenticator=(None if args.mode == "no-auth"
                       else make_authenticator(args.user, args.password)),
        auth_required=args.mode != "no-auth",
        # With implicit TLS this keeps AUTH out of the EHLO reply (see above),
        # which is what "no-auth" wants.
        auth_require_tls=args.mode == "no-auth",
        data_size_limit=args.max_size,
    )
    controller.start()
    if args.port_file:
        write_atomically(args.port_file, str(controller.port))
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    main()
