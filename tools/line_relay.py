#!/usr/bin/env python3
"""A line between a program and our standard input and output that damages the
program's output now and then, or cuts it, for transfer tests.

    line_relay.py [--damage-every N] [--damage-in N] [--cut-after N]
                  [--damage-lone-oo N] -- COMMAND...

--damage-every N: one byte in every N bytes of COMMAND's output is changed
(its low bits flipped); --damage-in N: the same for what goes to COMMAND;
--cut-after N: after N bytes of its output the relay stops COMMAND and ends,
as a line that breaks; --damage-lone-oo N: the first N times that "OO" (a
ZModem sender's last word) reaches COMMAND on its own, its first byte is
changed.
"""
import os
import select
import subprocess
import sys


def main():
    args = sys.argv[1:]
    damage_every = damage_in = cut_after = damage_oo = 0
    while args and args[0] != "--":
        opt, value = args[0], int(args[1])
        if opt == "--damage-every":
            damage_every = value
        elif opt == "--damage-in":
            damage_in = value
        elif opt == "--cut-after":
            cut_after = value
        elif opt == "--damage-lone-oo":
            damage_oo = value
        else:
            sys.exit("line_relay.py: unknown option " + opt)
        args = args[2:]
    child = subprocess.Popen(args[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    to_child, from_child = child.stdin.fileno(), child.stdout.fileno()
    sent = taken = 0
    next_damage = damage_every
    next_damage_in = damage_in
    open_in = True
    while True:
        fds = [from_child] + ([0] if open_in else [])
        ready, _, _ = select.select(fds, [], [], 1.0)
        if 0 in ready:
            data = os.read(0, 65536)
            if not data:
                open_in = False
            else:
                data = bytearray(data)
                if damage_oo and data == b"OO":
                    data[0] ^= 0x05
                    damage_oo -= 1
                while damage_in and taken + len(data) > next_damage_in:
                    data[next_damage_in - taken] ^= 0x05
                    next_damage_in += damage_in
                taken += len(data)
                try:
                    os.write(to_child, bytes(data))
                except OSError:
                    open_in = False
        if from_child in ready:
            data = bytearray(os.read(from_child, 65536))
            if not data:
                break
            if cut_after and sent + len(data) >= cut_after:
                os.write(1, bytes(data[: cut_after - sent]))
                child.kill()
                return
            while damage_every and sent + len(data) > next_damage:
                data[next_damage - sent] ^= 0x05
                next_damage += damage_every
            os.write(1, bytes(data))
            sent += len(data)
    child.wait()


if __name__ == "__main__":
    main()
