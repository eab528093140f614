#!/usr/bin/python3
"""A TCP proxy whose server can hang, for the tests.

Started by tests/support/HangingProxy with one argument, a JSON file:

    {"upstream": port}

It listens on one ephemeral loopback port and relays every connection to
127.0.0.1:port, byte for byte, until told otherwise on stdin, one command a
line:

    hang      connections accepted from now on are held: the proxy reads
              nothing from them and sends nothing (a server that accepts
              and never answers)
    release   every held connection is relayed from where it stands (its
              client's first bytes still unread), and so are later ones

Writes one JSON object to stdout when it listens:
    {"port": n}
and one after each command:
    {"done": command, "held": number of connections held now}
Exits when stdin reaches its end (the test process went away) or on
SIGTERM; every connection ends with it.
"""

import json
import socket
import sys
import threading


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    for end, how in ((target, socket.SHUT_WR), (source, socket.SHUT_RD)):
        try:
            end.shutdown(how)
        except OSError:
            pass


def relay(client, upstream_port):
    try:
        server = socket.create_connection(("127.0.0.1", upstream_port))
    except OSError:
        client.close()
        return
    threading.Thread(target=pump, args=(client, server), daemon=True).start()
    threading.Thread(target=pump, args=(server, client), daemon=True).start()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    upstream = int(config["upstream"])

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    lock = threading.Lock()
    state = {"hanging": False, "held": []}

    def accept():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            with lock:
                if state["hanging"]:
                    state["held"].append(client)
                    continue
            relay(client, upstream)

    threading.Thread(target=accept, daemon=True).start()
    emit({"port": listener.getsockname()[1]})

    for line in sys.stdin:
        command = line.strip()
        with lock:
            if command == "hang":
                state["hanging"] = True
            elif command == "release":
                state["hanging"] = False
                held, state["held"] = state["held"], []
                for client in held:
                    relay(client, upstream)
            count = len(state["held"])
        emit({"done": command, "held": count})
    listener.close()


if __name__ == "__main__":
    main()
