#!/usr/bin/python3
"""Writes the inputs that once made the MIME reader, the sanitizer, the vCard
reader or the folder list slower than linear, or hungrier than their size, for
timing under /usr/bin/time:

  long-boundary.eml         a boundary of N-1 dashes and an "x" over 2N dashes
  enclosed-chain.eml        message/rfc822 nested 8 deep around a large part (the deepest read)
  entities.html             a huge style attribute and an unclosed link text of
                            non-ASCII text with "&amp;"
  soft-breaks.vcf           one quoted-printable value joined from many soft
                            line breaks, after a quote that never closes
                            (qp-read-hostile vcard)
  long-delimiter-name.txt   a folder name full of a two-character delimiter,
                            after the delimiter's own line (qp-read-hostile mailbox-name)

Usage: make-hostile-inputs.py FOLDER [SCALE]
SCALE (default 1) multiplies every size: 1 gives a 512,000-byte boundary,
a 100 MB enclosed part, 20 MB of attribute and link text, a 1 MB vCard value
and a 1 MB folder name.
"""
import os
import sys


def long_boundary(n):
    boundary = "-" * (n - 1) + "x"
    return (f'Content-Type: multipart/mixed; boundary="{boundary}"\r\n\r\n'
            + "-" * (2 * n)).encode()


def enclosed_chain(levels, size):
    line = b"The quick brown fox jumps over the lazy dog, again and again.\r\n"
    inner = (b"Content-Type: application/octet-stream\r\n"
             b"Content-Disposition: attachment; filename=big.bin\r\n\r\n"
             + line * (size // len(line)))
    for level in range(levels):
        inner = (f"Subject: level {level}\r\nContent-Type: message/rfc822\r\n\r\n".encode()
                 + inner)
    return inner


def entities(size):
    unit = "café &amp; naïve crème brûlée – "
    repeat = size // len(unit.encode())
    text = unit * repeat
    return ('<html><body><p style="' + text + '">x</p>'
            + '<a href="https://example.org/">' + text).encode()


def soft_breaks(size):
    line = b"=41=42=43=44=45=46=\r\n"
    return (b"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Breaks;Soft\r\n"
            # A quote that never closes: no colon ends the parameters, so
            # the whole value is searched for the encoding at every break.
            b'EMAIL;ENCODING=QUOTED-PRINTABLE;X-NOTE="open:'
            + line * (size // len(line))
            + b"soft@example.test\r\nEND:VCARD\r\n")


def long_delimiter_name(size):
    unit = b"ab::"
    return b"::\n" + unit * (size // len(unit))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) == 3 else 1.0
    os.makedirs(folder, exist_ok=True)
    outputs = {
        "long-boundary.eml": long_boundary(int(512_000 * scale)),
        "enclosed-chain.eml": enclosed_chain(8, int(100_000_000 * scale)),
        "entities.html": entities(int(20_000_000 * scale)),
        "soft-breaks.vcf": soft_breaks(int(1_000_000 * scale)),
        "long-delimiter-name.txt": long_delimiter_name(int(1_000_000 * scale)),
    }
    for name, data in outputs.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
