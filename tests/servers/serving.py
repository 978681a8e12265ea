"""How the tests' HTTP servers run: each ends at SIGTERM and after its
lifetime, so that a test run that never stops it leaves nothing running for
long, and names the port it took in a file, written whole under another name
first, so that a reader never sees half of it.
"""

import os
import signal
import threading


def serve(server, lifetime, port_file=None):
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Timer(lifetime, lambda: os._exit(0)).start()
    if port_file:
        temporary = port_file + ".part"
        with open(temporary, "w") as out:
            out.write(str(server.server_address[1]))
        os.rename(temporary, port_file)
    server.serve_forever()
