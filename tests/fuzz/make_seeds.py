#!/usr/bin/python3
# Writes seed inputs for receive_fuzz into the directory given: YModem and
# YModem-G batches whose headers name the links planted below the batch
# directory (and a real subdirectory), so that the fuzzer starts from streams
# that reach the name checks instead of having to find a good CRC by chance.
#   make_seeds.py DIRECTORY
import binascii
import os
import sys

LETTER_Y, LETTER_G = 3, 4  # the first byte picks the letter: "XCFYG"[byte % 5]
NAMES = [b"l", b"d/v", b"n", b"p/x", b"s/d/v", b"s/ok"]


def block(number, data):
    data = data.ljust(128, b"\0")
    crc = binascii.crc_hqx(data, 0)
    return bytes([1, number & 0xFF, 0xFF - (number & 0xFF)]) + data + bytes([crc >> 8, crc & 0xFF])


def piece(payload):
    # Released at one answer of the receiver: a length byte n, then 1 + 8n bytes.
    n = (len(payload) - 1 + 7) // 8
    return bytes([n]) + payload.ljust(1 + n * 8, b"\0")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for letter in (LETTER_Y, LETTER_G):
        for i, name in enumerate(NAMES):
            stream = bytes([letter]) + piece(block(0, name + b"\x0012"))
            stream += piece(block(1, b"hostile data")) + piece(b"\x04") + piece(b"\x04")
            with open(os.path.join(out, "seed-%d-%d" % (letter, i)), "wb") as f:
                f.write(stream)


main()
