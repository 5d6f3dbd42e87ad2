#!/usr/bin/python3
"""python3-xmodem's receiver on standard input and output (a terminal given by
socat), for the sender's tests:  xmodem_receive.py checksum|crc OUTPUT
Exit status 0 when the transfer ended with EOT, 1 otherwise."""
import os
import select
import sys
import termios
import tty

from xmodem import XMODEM

inp, out = sys.stdin.fileno(), sys.stdout.fileno()
if os.isatty(inp):
    tty.setraw(inp)


def getc(size, timeout=1):
    data = b""
    while len(data) < size:
        ready, _, _ = select.select([inp], [], [], timeout)
        if not ready:
            break
        chunk = os.read(inp, size - len(data))
        if not chunk:
            break
        data += chunk
    return data or None


def putc(data, timeout=1):
    os.write(out, data)
    return len(data)


with open(sys.argv[2], "wb") as stream:
    got = XMODEM(getc, putc).recv(stream, crc_mode=1 if sys.argv[1] == "crc" else 0,
                                  timeout=10, quiet=1)
if os.isatty(out):
    termios.tcdrain(out)
sys.exit(0 if got is not None else 1)
