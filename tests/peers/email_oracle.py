#!/usr/bin/python3
"""Dumps how Python's own email package reads each message file, as JSON.

Usage: email_oracle.py FILE...
Prints one JSON list with, per file: the decoded subject, the address lists
of From, To and Cc (bare addresses), and the leaf parts in document order with
their media type, disposition, file name and decoded size. The MIME tests
compare the C++ parser against it as an independent reader.
"""
import email
import email.policy
import json
import sys


def mailbox_text(address):
    """The address as local part, "@" and domain (the domain may be empty)."""
    if address.domain:
        return address.username + "@" + address.domain
    return address.username


def addresses(message, name):
    try:
        header = message[name]
        if header is None:
            return []
        return [mailbox_text(address) for address in header.addresses]
    except Exception as error:  # a header the oracle itself cannot read
        return {"error": str(error)}


def leaves(part, out):
    disposition = part.get_content_disposition()
    if part.is_multipart() and part.get_content_type() != "message/rfc822":
        for child in part.get_payload():
            leaves(child, out)
        return
    if part.get_content_type() == "message/rfc822" and disposition != "attachment":
        for enclosed in part.get_payload():
            leaves(enclosed, out)
        return
    try:
        filename = part.get_filename()
    except Exception:
        filename = None
    payload = part.get_payload(decode=True)
    if part.get_content_type() == "message/rfc822":
        payload = part.as_bytes()
    out.append({
        "type": part.get_content_type(),
        "disposition": disposition,
        "filename": filename,
        "size": len(payload) if payload is not None else None,
    })


def read(path):
    with open(path, "rb") as file:
        message = email.message_from_binary_file(file, policy=email.policy.default)
    try:
        subject = str(message["subject"]) if message["subject"] is not None else ""
    except Exception as error:
        subject = {"error": str(error)}
    parts = []
    leaves(message, parts)
    return {
        "file": path,
        "subject": subject,
        "from": addresses(message, "from"),
        "to": addresses(message, "to"),
        "cc": addresses(message, "cc"),
        "leaves": parts,
    }


print(json.dumps([read(path) for path in sys.argv[1:]], ensure_ascii=True))
