#!/usr/bin/python3
# Sends one file with python3-xmodem's sender over standard input and output
# (the far side of a pty pair in the tests):
#   py_xmodem_send.py FILE [xmodem|xmodem1k]
# Exits 0 when the receiver acknowledged the end, 1 otherwise.
import os
import select
import sys

from xmodem import XMODEM


def getc(size, timeout=1):
    data = b""
    while len(data) < size:
        ready, _, _ = select.select([0], [], [], timeout)
        if not ready:
            break
        chunk = os.read(0, size - len(data))
        if not chunk:
            break
        data += chunk
    return data or None


def putc(data, timeout=1):
    os.write(1, data)
    return len(data)


mode = sys.argv[2] if len(sys.argv) > 2 else "xmodem"
with open(sys.argv[1], "rb") as stream:
    ok = XMODEM(getc, putc, mode=mode).send(stream, retry=16, quiet=True)
sys.exit(0 if ok else 1)
