#!/usr/bin/python3
"""Writes a deterministic folder of synthetic messages for the MIME parsing
benchmark: plain and quoted-printable texts in several charsets, HTML
alternatives, base64 attachments from a few kB to 2 MB, deep and wide
multiparts, enclosed messages. Usage: make-mime-corpus.py FOLDER
"""
import os
import random
import sys
from email.message import EmailMessage
from email.policy import SMTP

words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua café naïve Straße Grüße déjà vu "
         "приветствие мир こんにちは").split()


def text(rng, n):
    return " ".join(rng.choice(words) for _ in range(n)) + "\n"


def lines(rng, n):
    return "".join(text(rng, 12) for _ in range(n))


def base(rng, i, subject):
    message = EmailMessage(policy=SMTP)
    message["From"] = f"Sender {i} <sender{i}@example.org>"
    message["To"] = ", ".join(f"Person {j} <p{j}@example.net>" for j in range(rng.randint(1, 6)))
    message["Cc"] = "Grüße Team <team@example.com>"
    message["Subject"] = subject
    message["Date"] = "Mon, 14 Dec 2026 18:00:00 +0000"
    message["Message-ID"] = f"<{i}.bench@example.org>"
    for hop in range(rng.randint(2, 8)):
        message["Received"] = (f"from relay{hop}.example.org (relay{hop}.example.org [192.0.2.{hop}]) "
                               f"by mx.example.net with ESMTPS id {i}x{hop}; "
                               "Mon, 14 Dec 2026 18:00:00 +0000")
    return message


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(20261214)
    count = 0

    def write(message):
        nonlocal count
        with open(os.path.join(folder, f"{count:04d}.eml"), "wb") as file:
            file.write(message.as_bytes())
        count += 1

    for i in range(300):  # plain text in several charsets and encodings
        message = base(rng, i, "Plain " + text(rng, 6).strip())
        charset = rng.choice(["utf-8", "iso-8859-1", "utf-8"])
        body = lines(rng, rng.randint(5, 120))
        if charset == "iso-8859-1":
            body = body.encode("latin-1", "replace").decode("latin-1")
        message.set_content(body, charset=charset,
                            cte=rng.choice(["quoted-printable", "base64", "8bit"]))
        write(message)
    for i in range(150):  # text and HTML alternatives with an inline image
        message = base(rng, i, "Newsletter " + text(rng, 5).strip())
        body = lines(rng, rng.randint(20, 200))
        message.set_content(body, cte="quoted-printable")
        html = "<html><body>" + "".join(f"<p style='color:#333'>{line}</p>"
                                        for line in body.splitlines()) + "<img src='cid:logo'></body></html>"
        message.add_alternative(html, subtype="html", cte="quoted-printable")
        message.get_payload()[1].add_related(rng.randbytes(rng.randint(2000, 40000)), "image", "png",
                                             cid="<logo>")
        write(message)
    for i in range(40):  # attachments, a few large
        message = base(rng, i, "Files " + text(rng, 4).strip())
        message.set_content(lines(rng, 10))
        for k in range(rng.randint(1, 4)):
            size = rng.choice([3000, 40000, 300000, 2000000 if k == 0 and i % 8 == 0 else 80000])
            message.add_attachment(rng.randbytes(size), maintype="application", subtype="pdf",
                                   filename=f"Bericht Nr. {i}-{k} äöü.pdf")
        write(message)
    for i in range(20):  # enclosed messages and wide multiparts
        inner = base(rng, 1000 + i, "Forwarded " + text(rng, 3).strip())
        inner.set_content(lines(rng, 30))
        message = base(rng, i, "Fwd: " + text(rng, 3).strip())
        message.set_content(lines(rng, 5))
        message.add_attachment(inner)
        for k in range(30):
            message.add_attachment(text(rng, 20).encode(), maintype="text", subtype="csv",
                                   filename=f"part{k}.csv")
        write(message)


main(sys.argv[1])
