#!/usr/bin/python3
"""Writes a deterministic folder of small messages, the load of a mailbox
listing: thousands of messages of 2 to 20 kB, each with a long header (trace
fields, authentication results, signatures, list fields) and RFC 2047 encoded
words in several charsets in its subject and addresses; bodies are plain text
or plain text with an HTML alternative, quoted-printable or base64.
Usage: make-small-corpus.py FOLDER [COUNT]   (COUNT defaults to 5000)
"""
import base64
import os
import quopri
import random
import sys

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua meeting invoice report weekly update "
         "project release review").split()
ACCENTED = {
    "utf-8": "café naïve Grüße déjà vu привет мир こんにちは 你好 ça été Ärger 😀".split(),
    "iso-8859-1": "café naïve Grüße déjà señor Ärger façade über".split(),
    "windows-1252": "café “quoted” naïve – déjà € Grüße".split(),
    "koi8-r": "привет мир отчёт встреча письмо".split(),
    "iso-2022-jp": "こんにちは 会議 報告 お知らせ".split(),
}
CHARSETS = list(ACCENTED)
NAMES = ["Anna", "Jürgen", "Zoë", "Иван", "山田", "José", "Åsa", "Chloé", "Bob", "Li"]


def phrase(rng, charset, n):
    pool = ACCENTED[charset] + WORDS
    return " ".join(rng.choice(pool) for _ in range(n))


def encoded_words(text, charset, method):
    """The text as encoded words of at most 75 characters, split between
    characters (never inside one)."""
    words = []
    current = ""
    for char in text:
        candidate = current + char
        if len(word(candidate, charset, method)) > 75 and current:
            words.append(word(current, charset, method))
            current = char
        else:
            current = candidate
    if current:
        words.append(word(current, charset, method))
    return "\r\n ".join(words)


def word(text, charset, method):
    data = text.encode(charset)
    if method == "B":
        payload = base64.b64encode(data).decode()
    else:
        payload = quopri.encodestring(data, header=True).decode().replace("=\n", "")
        payload = payload.replace("?", "=3F")
    return f"=?{charset}?{method}?{payload}?="


def header_text(rng, n):
    charset = rng.choice(CHARSETS)
    text = phrase(rng, charset, n)
    if all(ord(c) < 128 for c in text):
        return text
    return encoded_words(text, charset, rng.choice("BQ"))


def address(rng, i):
    name = f"{rng.choice(NAMES)} {rng.choice(WORDS).title()}"
    charset = "utf-8" if any(ord(c) > 255 for c in name) else rng.choice(["utf-8", "iso-8859-1"])
    shown = name if all(ord(c) < 128 for c in name) else encoded_words(name, charset, "Q")
    return f"{shown} <user{i}@example{rng.randint(1, 40)}.org>"


def headers(rng, i):
    lines = []
    for hop in range(rng.randint(3, 8)):
        lines.append(f"Received: from mx{hop}.example.net (mx{hop}.example.net [192.0.2.{hop}])\r\n"
                     f"\tby relay{hop}.example.org with ESMTPS id {rng.getrandbits(64):x}\r\n"
                     f"\tfor <user{i}@example.org>; Mon, 7 Oct 2024 10:{hop:02d}:00 +0000")
    signature = base64.b64encode(rng.randbytes(180)).decode()
    lines.append("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.net; s=s1;\r\n"
                 "\th=from:to:subject:date:message-id; bh=" + signature[:44] + ";\r\n"
                 "\tb=" + "\r\n\t".join(signature[k:k + 70] for k in range(0, len(signature), 70)))
    lines.append("Authentication-Results: mx.example.org; dkim=pass header.d=example.net;\r\n"
                 "\tspf=pass smtp.mailfrom=example.net; dmarc=pass")
    lines.append(f"ARC-Seal: i=1; a=rsa-sha256; t=1728295200; cv=none; d=example.net; s=arc;\r\n"
                 f"\tb={signature[:60]}")
    lines.append("Subject: " + header_text(rng, rng.randint(3, 12)))
    lines.append("From: " + address(rng, i))
    lines.append("To: " + ",\r\n ".join(address(rng, i * 7 + k) for k in range(rng.randint(1, 5))))
    if rng.random() < 0.5:
        lines.append("Cc: " + ",\r\n ".join(address(rng, i * 11 + k)
                                              for k in range(rng.randint(1, 4))))
    lines.append(f"Date: Mon, {rng.randint(1, 28)} Oct 2024 {rng.randint(0, 23):02d}:"
                 f"{rng.randint(0, 59):02d}:00 +0200")
    lines.append(f"Message-ID: <{rng.getrandbits(96):x}.{i}@example.net>")
    if rng.random() < 0.4:
        lines.append(f"In-Reply-To: <{rng.getrandbits(64):x}@example.net>")
        lines.append("References: " + " ".join(f"<{rng.getrandbits(64):x}@example.net>"
                                               for _ in range(rng.randint(1, 6))))
    if rng.random() < 0.5:
        lines.append("List-Id: Weekly news <news.example.net>")
        lines.append("List-Unsubscribe: <https://example.net/unsubscribe?u="
                     f"{rng.getrandbits(64):x}>, <mailto:leave@example.net>")
    for k in range(rng.randint(2, 8)):
        lines.append(f"X-Custom-{k}: {' '.join(rng.choice(WORDS) for _ in range(4))}")
    lines.append("MIME-Version: 1.0")
    return lines


def body_text(rng, charset, size):
    paragraphs = []
    total = 0
    while total < size:
        paragraph = phrase(rng, charset, rng.randint(20, 60))
        paragraphs.append(paragraph)
        total += len(paragraph.encode(charset))
    return "\n\n".join(paragraphs)


def encode_body(text, charset, encoding):
    data = text.replace("\n", "\r\n").encode(charset)
    if encoding == "base64":
        raw = base64.b64encode(data).decode()
        return "\r\n".join(raw[k:k + 76] for k in range(0, len(raw), 76))
    return quopri.encodestring(data).decode().replace("\n", "\r\n").replace("\r\r\n", "\r\n")


def message(rng, i):
    lines = headers(rng, i)
    charset = rng.choice(CHARSETS)
    size = rng.randint(300, 5000)
    text = body_text(rng, charset, size)
    encoding = rng.choice(["quoted-printable", "base64"])
    plain = (f"Content-Type: text/plain; charset={charset}\r\n"
             f"Content-Transfer-Encoding: {encoding}\r\n\r\n{encode_body(text, charset, encoding)}")
    if rng.random() < 0.4:
        lines.append(plain)
        return "\r\n".join(lines) + "\r\n"
    html = "<html><body>" + "".join(f"<p>{p}</p>" for p in text.split("\n\n")) + "</body></html>"
    boundary = f"=_alt_{rng.getrandbits(48):x}"
    lines.append(f'Content-Type: multipart/alternative; boundary="{boundary}"')
    parts = [plain,
             f"Content-Type: text/html; charset={charset}\r\n"
             f"Content-Transfer-Encoding: {encoding}\r\n\r\n{encode_body(html, charset, encoding)}"]
    body = "".join(f"--{boundary}\r\n{part}\r\n" for part in parts) + f"--{boundary}--\r\n"
    return "\r\n".join(lines) + "\r\n\r\n" + body


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 5000
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(12)
    for i in range(count):
        with open(os.path.join(folder, f"{i:05d}.eml"), "wb") as out:
            out.write(message(rng, i).encode("ascii"))


if __name__ == "__main__":
    main()
