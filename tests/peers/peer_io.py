"""What every test peer does the same way: read its configuration, listen on
loopback, speak TLS with the test's certificate and report to the test.

A peer is started by tests/support/PythonPeer with one argument, a JSON file,
and writes one JSON object a line to its standard output.
"""

import json
import socket
import ssl
import sys
import threading

_emit_lock = threading.Lock()


def config():
    """The peer's configuration, from the file named by its one argument."""
    with open(sys.argv[1], encoding="utf-8") as f:
        return json.load(f)


def emit(event):
    """Reports one event to the test, whole, from any thread."""
    with _emit_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def tls_context(settings):
    """A server context with the certificate and key the configuration names."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(settings["certificate"], settings["key"])
    return context


def listen(backlog, port_kept=False):
    """A listening socket on an ephemeral port of 127.0.0.1.

    port_kept: the port is bound by number, so that the socket can stop
    listening (shutdown) and listen again on the same port. A second socket
    holds the ephemeral port meanwhile, so no other program can take it.
    """
    if not port_kept:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(backlog)
        return listener
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        probe.bind(("127.0.0.1", 0))
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(probe.getsockname())
    listener.listen(backlog)
    return listener
