#!/usr/bin/python3
"""A stand-in for an SMTP submission server (Gmail's smtps port), on loopback.

TLS from the first byte, and AUTH required for the one account given. Every
message taken is kept in the spool folder: <n>.eml holds its data as sent
(dot-stuffing undone), <n>.json the envelope (mail_from, rcpt_tos); the
record goes last, once the message is complete, and both are there before
the server confirms the message. It ends by itself after --lifetime seconds,
or on SIGTERM, so a test can never leave it running.

Run it with Debian's /usr/bin/python3, which sees python3-aiosmtpd.
"""

import argparse
import json
import logging
import os
import signal
import ssl
import threading
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class SpoolHandler:
    """Mode "normal": takes every message and keeps it."""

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


# The ways the server can behave; faults are further handlers.
MODES = {"normal": SpoolHandler}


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
    """A Controller that also listens on a free port when given port 0."""

    def _trigger_server(self):
        # The server is listening by now; the check connection that the
        # Controller makes must go to the port it actually got.
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()


def write_atomically(path, text):
    with open(path + ".part", "w") as out:
        out.write(text)
    os.rename(path + ".part", path)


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
    controller = FreePortController(
        MODES[args.mode](args.spool),
        hostname=args.host,
        port=args.port,
        ssl_context=context,
        server_hostname="localhost",
        authenticator=make_authenticator(args.user, args.password),
        auth_required=True,
        auth_require_tls=False,
        data_size_limit=args.max_size,
    )
    controller.start()
    if args.port_file:
        write_atomically(args.port_file, str(controller.port))
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    main()
