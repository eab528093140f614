#!/usr/bin/python3
"""Reads one message file with Python's email package and prints what a
standard reader sees in it as JSON: header fields, addresses, subject, bodies,
attachments (data in base64) and every defect the parser noted."""

import base64
import email
import email.message
import email.policy
import email.utils
import json
import sys


def mailbox_text(address):
    """The address as local part, "@" and domain (the domain may be empty)."""
    if address.domain:
        return address.username + "@" + address.domain
    return address.username


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return None
    return [[a.display_name, mailbox_text(a)] for a in header.addresses]


def defects(msg):
    found = [type(d).__name__ for d in msg.defects]
    for name, value in msg.items():
        found += [name + ":" + type(d).__name__ for d in getattr(value, "defects", ())]
    for part in msg.walk():
        if part is not msg:
            found += [type(d).__name__ for d in part.defects]
            for name, value in part.items():
                found += [name + ":" + str(d) for d in getattr(value, "defects", ())]
    return found


def extended_filename(part):
    """The RFC 2231 filename* value, which RFC 6266 section 4.3 tells readers
    to prefer; get_filename() returns the plain fallback when both exist."""
    legacy = email.message.Message()
    for name, value in part.raw_items():
        if name.lower() == "content-disposition":
            legacy["Content-Disposition"] = value
            break
    for name, value in legacy.get_params(header="content-disposition") or ():
        if name == "filename" and isinstance(value, tuple):
            return email.utils.collapse_rfc2231_value(value)
    return None


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    plain = msg.get_body(preferencelist=("plain",))
    html = msg.get_body(preferencelist=("html",))
    out = {
        "fields": [name for name, _ in msg.items()],
        "subject": str(msg["subject"]) if msg["subject"] is not None else None,
        "from": addresses(msg, "from"),
        "to": addresses(msg, "to"),
        "cc": addresses(msg, "cc"),
        "bcc": addresses(msg, "bcc"),
        "messageID": str(msg["message-id"]) if msg["message-id"] else None,
        "inReplyTo": str(msg["in-reply-to"]) if msg["in-reply-to"] else None,
        "references": str(msg["references"]) if msg["references"] else None,
        "date": msg["date"].datetime.timestamp() if msg["date"] else None,
        "contentType": msg.get_content_type(),
        "text": plain.get_content() if plain is not None else None,
        "html": html.get_content() if html is not None else None,
        "attachments": [
            {
                "filename": part.get_filename(),
                "extendedFilename": extended_filename(part),
                "contentType": part.get_content_type(),
                "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
            }
            for part in msg.iter_attachments()
        ],
        "defects": defects(msg),
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
