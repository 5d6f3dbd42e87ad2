#!/usr/bin/env python3
"""A line between a program and our standard input and output that damages the
program's output now and then, or cuts it, for transfer tests.

    line_relay.py [--damage-every N] [--damage-in N] [--drop-every N] [--drop-in N]
                  [--cut-after N] [--damage-lone-oo N] -- COMMAND...

--damage-every N: one byte in every N bytes of COMMAND's output is changed
(its low bits flipped); --damage-in N: the same for what goes to COMMAND;
--drop-every N, --drop-in N: the same, but the byte is lost instead;
--cut-after N: after N bytes of its output the relay stops COMMAND and ends,
as a line that breaks; --damage-lone-oo N: the first N times that "OO" (a
ZModem sender's last word) reaches COMMAND on its own, its first byte is
changed.
"""
import os
import select
import subprocess
import sys


class Fault:
    """Bytes every, 2 * every, ... (from 0) of one direction changed or lost,
    counted over the bytes as they came."""

    def __init__(self, every, drop):
        self.every, self.drop = every, drop
        self.seen = 0
        self.next = every

    def apply(self, data):
        data = bytearray(data)
        start = self.seen
        self.seen += len(data)
        if not self.every:
            return bytes(data)
        hits = []
        while self.next < self.seen:
            hits.append(self.next - start)
            self.next += self.every
        for i in reversed(hits):
            if self.drop:
                del data[i]
            else:
                data[i] ^= 0x05
        return bytes(data)


def main():
    args = sys.argv[1:]
    damage_every = damage_in = drop_every = drop_in = cut_after = damage_oo = 0
    while args and args[0] != "--":
        opt, value = args[0], int(args[1])
        if opt == "--damage-every":
            damage_every = value
        elif opt == "--damage-in":
            damage_in = value
        elif opt == "--drop-every":
            drop_every = value
        elif opt == "--drop-in":
            drop_in = value
        elif opt == "--cut-after":
            cut_after = value
        elif opt == "--damage-lone-oo":
            damage_oo = value
        else:
            sys.exit("line_relay.py: unknown option " + opt)
        args = args[2:]
    child = subprocess.Popen(args[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    to_child, from_child = child.stdin.fileno(), child.stdout.fileno()
    sent = 0
    out_faults = [Fault(damage_every, False), Fault(drop_every, True)]
    in_faults = [Fault(damage_in, False), Fault(drop_in, True)]
    open_in = True
    while True:
        fds = [from_child] + ([0] if open_in else [])
        ready, _, _ = select.select(fds, [], [], 1.0)
        if 0 in ready:
            data = os.read(0, 65536)
            if not data:
                open_in = False
            else:
                if damage_oo and data == b"OO":
                    data = b"J" + data[1:]  # "O" with its low bits flipped
                    damage_oo -= 1
                for f in in_faults:
                    data = f.apply(data)
                try:
                    os.write(to_child, data)
                except OSError:
                    open_in = False
        if from_child in ready:
            data = os.read(from_child, 65536)
            if not data:
                break
            if cut_after and sent + len(data) >= cut_after:
                os.write(1, data[: cut_after - sent])
                child.kill()
                return
            sent += len(data)
            for f in out_faults:
                data = f.apply(data)
            os.write(1, data)
    child.wait()


if __name__ == "__main__":
    main()
