#!/usr/bin/python3
"""A mail server that answers badly on purpose, for the tests.

Started by tests/support/HostileMailServer with one argument, a JSON file:

    {"certificate": PEM path, "key": PEM path,
     "steps": [step, ...]}

It listens on one ephemeral loopback port with TLS from the first byte,
accepts one connection and plays the steps in order:

    {"send": text}                      writes the text
    {"receive": n}                      reads n lines from the client
    {"flood": text, "bytes": n}         writes the text again and again, up
                                        to n bytes in all (stops quietly when
                                        the client hangs up)
    {"trickle": text, "every": s}       writes the text one byte at a time,
                                        s seconds apart

then waits for the client to hang up. Texts are Latin-1 strings standing for
bytes. Writes one JSON object to stdout when it listens:
    {"port": n}
and a second when the connection is over:
    {"received": [line, ...], "sent": n}
Exits after that, when stdin reaches its end (the test process went away),
or on SIGTERM.
"""

import ssl
import sys
import threading
import time

from peer_io import emit
import peer_io


def main():
    config = peer_io.config()
    context = peer_io.tls_context(config)

    listener = peer_io.listen(1)
    emit({"port": listener.getsockname()[1]})

    # The test process going away ends the server.
    def watch_stdin():
        sys.stdin.read()
        listener.close()
        sys.exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()

    raw, _ = listener.accept()
    received = []
    sent = 0
    try:
        connection = context.wrap_socket(raw, server_side=True)
        reader = connection.makefile("rb")
        for step in config["steps"]:
            if "send" in step:
                data = step["send"].encode("latin-1")
                connection.sendall(data)
                sent += len(data)
            elif "receive" in step:
                for _ in range(step["receive"]):
                    line = reader.readline()
                    if not line:
                        raise ConnectionError("client hung up")
                    received.append(line.decode("latin-1").rstrip("\r\n"))
            elif "flood" in step:
                unit = step["flood"].encode("latin-1")
                block = unit * max(1, 65536 // len(unit))
                # Whole units only, so that what follows starts a line.
                left = step["bytes"] // len(unit) * len(unit)
                while left > 0:
                    piece = block[:left]
                    connection.sendall(piece)
                    sent += len(piece)
                    left -= len(piece)
            elif "trickle" in step:
                for byte in step["trickle"].encode("latin-1"):
                    connection.sendall(bytes([byte]))
                    sent += 1
                    time.sleep(step["every"])
        # Whatever the client still says, until it hangs up.
        while reader.readline():
            pass
    except (OSError, ConnectionError, ssl.SSLError):
        pass
    emit({"received": received, "sent": sent})


if __name__ == "__main__":
    main()
