#!/usr/bin/python3
"""A TCP server on loopback that never answers, as a client sees a service
that hangs or one behind a firewall that drops its packets:

  --mode stall  takes each connection, reads what comes and never answers;
                connection n is recorded as <n>.json of the spool, so a
                test counts the attempts a client made
  --mode drop   takes no connection: it listens with a queue of one and
                fills that queue with a connection of its own, so the system
                leaves every further connection attempt unanswered, as a
                firewall that drops packets does

It writes its port to --port-file once it listens, and ends by itself after
--lifetime seconds.
"""

import argparse
import json
import os
import signal
import socket
import threading


def hold(connection):
    try:
        while connection.recv(65536):
            pass
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--spool", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--mode", choices=("stall", "drop"), default="stall")
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(0 if args.mode == "drop" else 16)
    port = listener.getsockname()[1]
    if args.mode == "drop":
        # Kept open and never taken: the queue stays full.
        own = socket.create_connection(("127.0.0.1", port))
    temporary = args.port_file + ".part"
    with open(temporary, "w") as out:
        out.write(str(port))
    os.rename(temporary, args.port_file)
    if args.mode == "drop":
        threading.Event().wait()
        own.close()
    count = 0
    while True:
        connection, _ = listener.accept()
        count += 1
        record = os.path.join(args.spool, "%d.json" % count)
        with open(record + ".part", "w") as out:
            json.dump({"connection": count}, out)
        os.rename(record + ".part", record)
        threading.Thread(target=hold, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
