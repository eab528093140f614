#!/usr/bin/python3
"""A relay between the client and a real IMAP server that can fail on cue.

Started by tests/support/IMAPRelay with one argument, a JSON file:

    {"certificate": PEM path, "key": PEM path, "upstream": port}

It listens on one ephemeral loopback port with TLS from the first byte and
relays every connection, line by line, to the plain port `upstream` on
127.0.0.1. Writes {"port": n} to stdout when it listens, then reads one
command a line from stdin and answers each with {"done": command}:

    forward         listen and relay (again)
    refuse          stop listening (connections are refused) and cut every
                    relayed connection, as a server that went away
    drop WORDS      relay on; the next client command that holds WORDS (any
                    letter case) reaches the server, which runs it, but
                    nothing of its answer reaches the client: once the server
                    has completed it, that connection is cut and the relay
                    refuses from then on, as a network that failed right then.
                    Writes {"dropped": line} when that has happened.

Exits when stdin reaches its end (the test process went away) or on SIGTERM.
"""

import json
import socket
import ssl
import sys
import threading


def emit(event):
    with emit.lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


emit.lock = threading.Lock()


class Relay:
    def __init__(self, config):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(config["certificate"], config["key"])
        self.upstream = config["upstream"]
        self.lock = threading.Lock()
        self.listener = None
        self.port = 0
        self.connections = set()
        self.drop_words = None
        self.listen()

    def listen(self):
        with self.lock:
            if self.listener is not None:
                return
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", self.port))
            listener.listen(16)
            self.port = listener.getsockname()[1]
            self.listener = listener
        threading.Thread(target=self.accept_all, args=(listener,), daemon=True).start()

    def refuse(self):
        with self.lock:
            listener, self.listener = self.listener, None
            connections, self.connections = self.connections, set()
        if listener is not None:
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listener.close()
        for connection in connections:
            connection.cut()

    def accept_all(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, raw):
        try:
            client = self.context.wrap_socket(raw, server_side=True)
            server = socket.create_connection(("127.0.0.1", self.upstream))
        except (OSError, ssl.SSLError):
            raw.close()
            return
        connection = Connection(self, client, server)
        with self.lock:
            if self.listener is None:
                connection.cut()
                return
            self.connections.add(connection)
        connection.start()

    def take_drop(self, line):
        """The armed words, once, when `line` holds them."""
        with self.lock:
            words = self.drop_words
            if words is None or words not in line.upper():
                return False
            self.drop_words = None
            return True


class Connection:
    def __init__(self, relay, client, server):
        self.relay = relay
        self.client = client
        self.server = server
        self.drop_tag = None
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
        for sock in (self.client, self.server):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()

    def client_to_server(self):
        reader = self.client.makefile("rb")
        try:
            while True:
                line = reader.readline()
                if not line:
                    break
                text = line.decode("latin-1")
                if self.relay.take_drop(text):
                    self.drop_tag = text.split(" ", 1)[0]
                    self.dropped_line = text.strip()
                    self.dropping.set()
                self.server.sendall(line)
        except (OSError, ValueError, ssl.SSLError):
            pass
        self.cut()

    def server_to_client(self):
        reader = self.server.makefile("rb")
        try:
            while True:
                line = reader.readline()
                if not line:
                    break
                if self.dropping.is_set():
                    # The server's whole answer is swallowed; its completion
                    # ends the connection and the relay with it.
                    if line.decode("latin-1").startswith(self.drop_tag + " "):
                        self.relay.refuse()
                        emit({"dropped": self.dropped_line})
                        return
                    continue
                self.client.sendall(line)
        except (OSError, ValueError, ssl.SSLError):
            pass
        self.cut()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    relay = Relay(config)
    emit({"port": relay.port})
    for line in sys.stdin:
        command = line.strip()
        if command == "forward":
            relay.listen()
        elif command == "refuse":
            relay.refuse()
        elif command.startswith("drop "):
            with relay.lock:
                relay.drop_words = command[len("drop "):].upper()
        emit({"done": command})
    relay.refuse()


if __name__ == "__main__":
    main()
