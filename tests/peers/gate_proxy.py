#!/usr/bin/python3
"""A TCP proxy on a loopback port that the test opens and shuts, to stand for a
server that refuses connections or accepts them and never answers.

Started by tests/support/GateProxy with one argument, a JSON file:

    {"target": port}     # the real server, on 127.0.0.1

Modes, given one per line on stdin ("forward", "refuse", "hang"),
each answered with {"event": "mode", "mode": m} once it holds:
  forward  bytes go both ways unchanged (the start mode)
  refuse   open connections are closed, and a new one is reset at once (a
           server that went away)
  hang     a new connection is accepted and never answered, and open ones stop
           passing bytes; what the client sends is read and dropped, so its
           writes never block
Leaving "hang" closes every connection, as a server that comes back
after a restart would; leaving "forward" leaves open connections alone.

Writes one JSON object per line to stdout: first {"event": "ready", "port": n},
then {"event": "accepted", "mode": m} per connection and
{"event": "dropped", "to": "server" or "client", "bytes": n} per dropped read.
Exits when stdin reaches its end (the test process went away) or on SIGTERM.
"""

import asyncio
import json
import socket
import struct
import sys


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Gate:
    def __init__(self, target):
        self.target = target
        self.mode = "forward"
        self.held = []
        self.live = []

    async def pipe(self, reader, writer, to):
        self.live.append(writer)
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if self.mode == "hang":
                    emit({"event": "dropped", "to": to, "bytes": len(data)})
                    continue
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            try:
                writer.close()
            except (ConnectionError, OSError):
                pass

    async def drain_forever(self, reader):
        try:
            while await reader.read(65536):
                pass
        except (ConnectionError, OSError):
            pass

    async def accepted(self, reader, writer):
        mode = self.mode
        emit({"event": "accepted", "mode": mode})
        if mode == "refuse":
            sock = writer.get_extra_info("socket")
            # SO_LINGER 0: close answers with RST, as a refusing host does.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            writer.close()
            return
        if mode == "hang":
            self.held.append(writer)
            await self.drain_forever(reader)
            return
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError:
            writer.close()
            return
        await asyncio.gather(self.pipe(reader, up_writer, "server"),
                             self.pipe(up_reader, writer, "client"))

    def set_mode(self, mode):
        if (self.mode == "hang" and mode != "hang") or mode == "refuse":
            for writer in self.held + self.live:
                try:
                    writer.close()
                except (ConnectionError, OSError):
                    pass
            self.held = []
            self.live = []
        self.mode = mode
        emit({"event": "mode", "mode": mode})


async def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    gate = Gate(int(config["target"]))
    server = await asyncio.start_server(gate.accepted, "127.0.0.1", 0)
    emit({"event": "ready", "port": server.sockets[0].getsockname()[1]})
    loop = asyncio.get_running_loop()
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    while True:
        line = await stdin.readline()
        if not line:
            break
        mode = line.decode().strip()
        if mode in ("forward", "refuse", "hang"):
            gate.set_mode(mode)
    server.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
