#!/usr/bin/python3
"""A TCP proxy on a loopback port in front of a server on 127.0.0.1, which the
test turns into a server that refuses, hangs, answers late or loses one answer.

Started by tests/support/LoopbackProxy with one argument, a JSON file:

    {"target": port,                                # the server
     "certificate": PEM path, "key": PEM path}      # optional

With a certificate the proxy speaks TLS from the first byte to the client and
plain to the server, so it sees what passes; without one it passes bytes.

Commands, one a line on stdin, each answered with
{"event": "done", "command": c} once the proxy acts on it:
  forward     bytes go both ways unchanged (the start mode); held connections
              are relayed from where they stand, their client's first bytes
              still unread; a refusing proxy listens again on its port
  refuse      the proxy stops listening, so connections are refused, and every
              open or held connection is cut: a server that went away
  hang        a new connection is accepted and never answered, and open ones
              stop passing bytes; what arrives is read and dropped, so no
              writer blocks. Leaving hang cuts every relayed or hung
              connection, as a server that comes back after a restart would
  hold        a new connection is accepted and held: nothing is read from it
              or sent to it until forward relays it; open ones go on
  drop WORDS  the next client command line holding WORDS (any letter case)
              reaches the server and runs, but nothing of its answer reaches
              the client: once the server has completed it (a line starting
              with its tag), that connection is cut and the proxy refuses, as
              a network that failed right then. Needs the certificate (or a
              plain server) to see the lines.
  sync        nothing: its answer tells that every earlier event was written

Events, one JSON object a line on stdout: {"event": "ready", "port": n} first,
then as they happen
  {"event": "accepted", "mode": m}                              per connection
  {"event": "held", "count": n}          when the number held changes
  {"event": "dropped", "to": "server" or "client", "bytes": n}  per dropped read
  {"event": "answer-dropped", "command": line}
Exits when stdin reaches its end (the test process went away) or on SIGTERM.
"""

import socket
import ssl
import struct
import sys
import threading

import peer_io

CHUNK = 65536
# What of an unfinished line is kept to look for the armed words in.
LINE_LIMIT = 65536
MODES = ("forward", "refuse", "hang", "hold")


def cut(sock, reset=False):
    if reset:
        # SO_LINGER 0: close answers with RST, as a refusing host does.
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


def arrivals(sock, to, dropped):
    """What arrives on sock until its end; while dropped() holds, what arrives
    is reported as dropped on its way to `to` instead."""
    while True:
        data = sock.recv(CHUNK)
        if not data:
            return
        if dropped():
            peer_io.emit({"event": "dropped", "to": to, "bytes": len(data)})
            continue
        yield data


def lines_of(pending, data):
    """The complete lines in pending + data, and what is left unfinished."""
    *complete, rest = (pending + data).split(b"\n")
    return complete, rest[-LINE_LIMIT:]


class Link:
    """One relayed connection."""

    def __init__(self, proxy, client, server):
        self.proxy = proxy
        self.client = client
        self.server = server
        self.drop_tag = None
        self.drop_line = ""
        self.dropping = threading.Event()
        self.cut_once = threading.Lock()
        self.is_cut = False

    def start(self):
        threading.Thread(target=self.client_to_server, daemon=True).start()
        threading.Thread(target=self.server_to_client, daemon=True).start()

    def cut(self):
        with self.cut_once:
            if self.is_cut:
                return
            self.is_cut = True
        self.proxy.forget(self)
        cut(self.client)
        cut(self.server)

    def client_to_server(self):
        pending = b""
        try:
            for data in arrivals(self.client, "server", self.proxy.hanging):
                complete, pending = lines_of(pending, data)
                for line in complete:
                    text = line.decode("latin-1")
                    if self.drop_tag is None and self.proxy.take_drop(text):
                        self.drop_tag = text.split(" ", 1)[0]
                        self.drop_line = text.strip()
                        self.dropping.set()
                self.server.sendall(data)
        except (OSError, ValueError, ssl.SSLError):
            pass
        self.cut()

    def server_to_client(self):
        pending = b""
        try:
            for data in arrivals(self.server, "client", self.proxy.hanging):
                if not self.dropping.is_set():
                    self.client.sendall(data)
                    continue
                # The whole answer is swallowed; its completion ends the
                # connection, and the proxy refuses from then on.
                complete, pending = lines_of(pending, data)
                if any(line.decode("latin-1").startswith(self.drop_tag + " ")
                       for line in complete):
                    self.proxy.set_mode("refuse")
                    peer_io.emit({"event": "answer-dropped", "command": self.drop_line})
                    return
        except (OSError, ValueError, ssl.SSLError):
            pass
        self.cut()


class Proxy:
    def __init__(self, settings):
        self.target = int(settings["target"])
        self.context = peer_io.tls_context(settings) if "certificate" in settings else None
        self.lock = threading.Lock()
        self.listening = threading.Condition(self.lock)
        self.mode = "forward"
        self.drop_words = None
        self.links = set()
        self.hung = []
        self.held = []
        self.listener = peer_io.listen(64, port_kept=True)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept_all, daemon=True).start()

    def accept_all(self):
        while True:
            with self.lock:
                self.listening.wait_for(lambda: self.mode != "refuse")
            try:
                client, _ = self.listener.accept()
            except OSError:
                # It stopped listening meanwhile.
                continue
            self.admit(client)

    def admit(self, client):
        with self.lock:
            mode = self.mode
            if mode == "refuse":
                # Accepted just as the proxy stopped listening.
                cut(client, reset=True)
                return
            peer_io.emit({"event": "accepted", "mode": mode})
            if mode == "hold":
                self.held.append(client)
                peer_io.emit({"event": "held", "count": len(self.held)})
                return
            if mode == "hang":
                self.hung.append(client)
                threading.Thread(target=self.drain, args=(client,), daemon=True).start()
                return
        self.relay(client)

    def hanging(self):
        return self.mode == "hang"

    def drain(self, client):
        try:
            for _ in arrivals(client, "server", lambda: True):
                pass
        except OSError:
            pass

    def relay(self, client):
        threading.Thread(target=self.open_link, args=(client,), daemon=True).start()

    def open_link(self, client):
        try:
            if self.context is not None:
                client = self.context.wrap_socket(client, server_side=True)
            server = socket.create_connection(("127.0.0.1", self.target))
        except (OSError, ssl.SSLError):
            cut(client)
            return
        link = Link(self, client, server)
        with self.lock:
            refused = self.mode == "refuse"
            if not refused:
                self.links.add(link)
        if refused:
            link.cut()
        else:
            link.start()

    def forget(self, link):
        with self.lock:
            self.links.discard(link)

    def take_drop(self, line):
        """The armed words, once, when `line` holds them."""
        with self.lock:
            if self.drop_words is None or self.drop_words not in line.upper():
                return False
            self.drop_words = None
            return True

    def arm(self, words):
        with self.lock:
            self.drop_words = words.upper()

    def set_mode(self, mode):
        doomed = []
        released = []
        with self.lock:
            before, self.mode = self.mode, mode
            if mode == "refuse" or (before == "hang" and mode != "hang"):
                doomed = list(self.links) + self.hung
                self.hung = []
            if mode == "refuse" and before != "refuse":
                self.listener.shutdown(socket.SHUT_RDWR)
            if before == "refuse" and mode != "refuse":
                self.listener.listen(64)
                self.listening.notify_all()
            if mode in ("forward", "refuse") and self.held:
                released, self.held = self.held, []
                peer_io.emit({"event": "held", "count": 0})
        for connection in doomed:
            if isinstance(connection, Link):
                connection.cut()
            else:
                cut(connection)
        for client in released:
            if mode == "refuse":
                cut(client)
            else:
                self.relay(client)


def main():
    proxy = Proxy(peer_io.config())
    peer_io.emit({"event": "ready", "port": proxy.port})
    for line in sys.stdin:
        command = line.strip()
        if command in MODES:
            proxy.set_mode(command)
        elif command.startswith("drop "):
            proxy.arm(command[len("drop "):])
        peer_io.emit({"event": "done", "command": command})
    proxy.set_mode("refuse")


if __name__ == "__main__":
    main()
