#!/usr/bin/python3
"""A real SMTP submission server for the tests, built on aiosmtpd.

Started by tests/support/SMTPTestServer with one argument, a JSON file:

    {"certificate": PEM path, "key": PEM path,
     "passwords": {user: password},          # AUTH PLAIN and LOGIN
     "oauthTokens": {user: [token, ...]},    # AUTH XOAUTH2
     "mechanisms": ["PLAIN", "LOGIN", "XOAUTH2"],
     "refusedRecipients": [address, ...]}    # RCPT TO answered 550

It listens on three ephemeral loopback ports: "startTLS" (a submission port:
STARTTLS required before anything else, AUTH offered only after it), "tls"
(implicit TLS from the first byte) and "plain" (no TLS at all, so no AUTH).
Every account must sign in before MAIL FROM.

XOAUTH2 answers as the big services do: an unknown token gets the error
challenge (334 with base64 JSON), and after the client's empty line, 535.

Writes one JSON object per line to stdout: first
    {"event": "ready", "startTLSPort": n, "tlsPort": n, "plainPort": n}
then, as they happen,
    {"event": "connect", "connection": id, "listener": name}
    {"event": "command", "connection": id, "verb": "MAIL", "argument": "FROM:<a@b>"}
    {"event": "auth", "connection": id, "mechanism": m, "user": u, "secret": s,
     "accepted": bool}
    {"event": "message", "connection": id, "sender": a, "recipients": [...],
     "data": base64 of the DATA content as received, dot-unstuffed, "login": u}
    {"event": "closed", "connection": id}
Exits when stdin reaches its end (the test process went away) or on SIGTERM.
"""

import asyncio
import base64
import itertools
import json
import logging
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult

from peer_io import emit
import peer_io

connection_ids = itertools.count(1)


def text(value):
    """Wire bytes (or surrogate-escaped text) as readable JSON text."""
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogateescape")
    return value.decode("utf-8", "replace")


class Handler:
    def __init__(self, config):
        self.passwords = config.get("passwords", {})
        self.tokens = config.get("oauthTokens", {})
        self.refused = set(config.get("refusedRecipients", []))

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        user, password = text(auth_data.login), text(auth_data.password)
        accepted = self.passwords.get(user) == password
        emit({"event": "auth", "connection": server.connection, "mechanism": mechanism,
              "user": user, "secret": password, "accepted": accepted})
        return AuthResult(success=accepted, handled=False,
                          auth_data=user if accepted else None)

    async def auth_XOAUTH2(self, server, args):
        if len(args) == 2:
            blob = args[1]
        else:
            answer = await server.challenge_auth("")
            if not isinstance(answer, bytes):
                return AuthResult(success=False, handled=True)
            blob = base64.b64encode(answer).decode()
        try:
            fields = base64.b64decode(blob, validate=True).decode().split("\x01")
        except Exception:
            await server.push("501 5.5.2 Can't decode base64")
            return AuthResult(success=False, handled=True)
        values = dict(field.split("=", 1) for field in fields if "=" in field)
        user = values.get("user", "")
        bearer = values.get("auth", "")
        token = bearer[len("Bearer "):] if bearer.startswith("Bearer ") else ""
        accepted = token != "" and token in self.tokens.get(user, [])
        emit({"event": "auth", "connection": server.connection, "mechanism": "XOAUTH2",
              "user": user, "secret": token, "accepted": accepted})
        if accepted:
            return AuthResult(success=True, auth_data=user)
        # The error challenge; the client answers it with an empty line.
        challenge = json.dumps({"status": "401", "schemes": "bearer",
                                "scope": "https://mail.google.com/"})
        await server.challenge_auth(challenge)
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Username and Password not accepted")

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return f"550 5.1.1 <{address}>: Recipient address rejected: User unknown"
        envelope.rcpt_tos.append(address)
        return "250 2.1.5 OK"

    async def handle_DATA(self, server, session, envelope):
        emit({"event": "message", "connection": server.connection,
              "sender": text(envelope.mail_from),
              "recipients": [text(r) for r in envelope.rcpt_tos],
              "data": base64.b64encode(envelope.original_content).decode(),
              "login": session.auth_data or ""})
        return "250 2.0.0 OK queued"


class RecordingSMTP(SMTP):
    """aiosmtpd's server that reports each connection and command."""

    def __init__(self, handler, listener, **kwargs):
        super().__init__(handler, hostname="localhost", enable_SMTPUTF8=True,
                         auth_required=True, authenticator=handler.authenticate,
                         **kwargs)
        self.listener = listener
        self.connection = 0
        self.closed = False
        self._smtp_methods = {verb: self._recorded(verb, method)
                              for verb, method in self._smtp_methods.items()}

    def _recorded(self, verb, method):
        async def run(argument):
            emit({"event": "command", "connection": self.connection, "verb": verb,
                  "argument": "" if argument is None else text(argument)})
            return await method(argument)
        return run

    def connection_made(self, transport):
        if self.connection == 0:
            self.connection = next(connection_ids)
            emit({"event": "connect", "connection": self.connection,
                  "listener": self.listener})
        super().connection_made(transport)

    def connection_lost(self, error):
        super().connection_lost(error)
        if not self.closed:
            self.closed = True
            emit({"event": "closed", "connection": self.connection})


async def main():
    config = peer_io.config()
    handler = Handler(config)
    mechanisms = set(config.get("mechanisms", ["PLAIN", "LOGIN", "XOAUTH2"]))
    excluded = [m for m in ("PLAIN", "LOGIN", "XOAUTH2") if m not in mechanisms]

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(config["certificate"], config["key"])

    loop = asyncio.get_running_loop()

    def factory(listener, **kwargs):
        return lambda: RecordingSMTP(handler, listener, loop=loop,
                                     auth_exclude_mechanism=excluded, **kwargs)

    submission = await loop.create_server(
        factory("startTLS", tls_context=context, require_starttls=True),
        host="127.0.0.1", port=0)
    # The whole connection is TLS, so signing in needs no STARTTLS first.
    implicit = await loop.create_server(factory("tls", auth_require_tls=False),
                                        host="127.0.0.1", port=0, ssl=context)
    plain = await loop.create_server(factory("plain"), host="127.0.0.1", port=0)

    emit({"event": "ready",
          "startTLSPort": submission.sockets[0].getsockname()[1],
          "tlsPort": implicit.sockets[0].getsockname()[1],
          "plainPort": plain.sockets[0].getsockname()[1]})

    # Stop when the test process closes our stdin (or dies).
    await loop.run_in_executor(None, sys.stdin.buffer.read)


if __name__ == "__main__":
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    # Signing in without STARTTLS is allowed only on the implicit-TLS port.
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
    asyncio.run(main())
