#!/usr/bin/python3
"""A test mail server: SMTP over implicit TLS with AUTH required (aiosmtpd).

Usage: smtp_server.py PORT CERT_FILE KEY_FILE OUT_DIR USER PASSWORD

Each accepted message is written to OUT_DIR/NNNN.json with the envelope, the
arrival time and the message as Python's mail parser reads it. Each new
connection adds a line to OUT_DIR/connections.log. A recipient whose address
contains "refuse" is answered 550. The line "ready" on standard output says
the server listens.
"""
import email
import email.policy
import itertools
import json
import os
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

port, cert, key, out_dir, user, password = sys.argv[1:7]
counter = itertools.count(1)


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "refuse" in address:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = email.message_from_bytes(raw, policy=email.policy.default)
        parts = [p for p in message.walk() if not p.is_multipart()]
        record = {
            "time": time.time(),
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(message["subject"]),
            "from": str(message["from"]),
            "to": str(message["to"]),
            "reply_to": str(message["reply-to"]),
            "headers": sorted({k.lower() for k in message.keys()}),
            "header_count": {k.lower(): len(message.get_all(k)) for k in message.keys()},
            "defects": len(message.defects),
            "parts": [{"type": p.get_content_type(),
                       "encoding": p["content-transfer-encoding"],
                       "text": p.get_content().replace("\r\n", "\n")} for p in parts],
            "raw": raw.decode("utf-8", "replace"),
        }
        path = os.path.join(out_dir, "%04d.json" % next(counter))
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 Message accepted"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
          and auth_data.password == password.encode())
    return AuthResult(success=ok, handled=False)


class CountingSMTP(SMTP):
    def connection_made(self, transport):
        with open(os.path.join(out_dir, "connections.log"), "a") as f:
            f.write("connection\n")
        super().connection_made(transport)


class CountingController(Controller):
    def factory(self):
        return CountingSMTP(self.handler, **self.SMTP_kwargs)


context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(cert, key)
controller = CountingController(Handler(), hostname="127.0.0.1", port=int(port), ssl_context=context,
                                authenticator=authenticator, auth_required=True, auth_require_tls=False)
controller.start()
print("ready", flush=True)
try:
    while True:
        time.sleep(3600)
finally:
    controller.stop()
