"""The upper halves (bytes 0x80..0xFF) of one-byte codes as the iconv at hand reads them,
for the generators of the code tables.

Each code is read in one call: every byte of the upper half followed by a line feed, with
the bytes iconv cannot read dropped (-c), so that the text between two line feeds is the
byte's character, or nothing where iconv leaves the byte undefined.
"""

import subprocess
import sys


def upper_half(code):
    """The code point of each byte 0x80..0xFF in code, None where iconv has none."""
    text = b"".join(bytes([b]) + b"\n" for b in range(0x80, 0x100))
    run = subprocess.run(["iconv", "-c", "-f", code, "-t", "UTF-32BE"], input=text,
                         capture_output=True, check=False)
    # iconv -c exits with 1 when it dropped a byte.
    if run.returncode not in (0, 1) or len(run.stdout) % 4:
        sys.exit("iconv cannot read %s: %s" % (code, run.stderr.decode(errors="replace")))
    chars = [int.from_bytes(run.stdout[i:i + 4], "big") for i in range(0, len(run.stdout), 4)]
    out = []
    current = []
    for c in chars:
        if c == 0x0A:
            out.append(current)
            current = []
        else:
            current.append(c)
    if len(out) != 128 or current or any(len(c) > 1 for c in out):
        sys.exit("iconv reads %s otherwise than one character a byte" % code)
    return [c[0] if c else None for c in out]
