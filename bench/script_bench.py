#!/usr/bin/env python3
"""Scripts' cost, measured on a pseudo-terminal pair with Larkpin run --batch.

  bench/script_bench.py [MiB] [rounds]

bulk: MiB of text lines written by the far side as fast as the pty takes them,
timed until Larkpin's standard output holds them all: with a script waiting in
expect for text that never comes, and without a script (--batch alone). Five
runs of each, alternated; the fastest of each is compared.

latency: rounds of the far side writing a line and timing until the script's
answer comes back (expect("P<n>\\n"), then send("A")): the round trip holds
two pty crossings, the receive thread, the tap and the script's expect. The
same round trip against a plain echo on the slave (a Python reader) is the
pty's own share. Percentiles in microseconds.
"""
import os
import select
import subprocess
import sys
import tempfile
import time
import tty

BUILD = os.environ.get("LARKPIN_BUILD", os.path.join(os.path.dirname(__file__), "..", "build"))
LARKPIN = os.path.join(BUILD, "larkpin")


def pty_pair():
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


def wait_held(path, proc, seconds=20):
    # Larkpin has the port once one of its descriptors leads to the slave.
    end = time.time() + seconds
    fds = "/proc/%d/fd" % proc.pid
    while time.time() < end and proc.poll() is None:
        try:
            for fd in os.listdir(fds):
                if os.readlink(os.path.join(fds, fd)) == path:
                    return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


def bulk_once(mib, with_script, work):
    master, slave, path = pty_pair()
    out = os.path.join(work, "out")
    script = os.path.join(work, "wait.lua")
    with open(script, "w") as f:
        f.write('expect("never comes", {timeout = -1})\n')
    args = [LARKPIN, "--batch"]
    if with_script:
        args.append("--script=" + script)
    args.append(path + ":115200")
    with open(out, "wb") as o, open(os.devnull, "rb") as i, open(os.devnull, "wb") as e:
        proc = subprocess.Popen(args, stdin=i, stdout=o, stderr=e)
    os.close(slave)
    wait_held(path, proc)
    time.sleep(0.2)
    line = (b"0123456789" * 7 + b"abcdefghi\r\n")
    total = mib * 1024 * 1024 // len(line) * len(line)
    block = line * 64
    start = time.perf_counter()
    sent = 0
    while sent < total:
        sent += os.write(master, block[: min(len(block), total - sent)])
        # Keep the output file's growth looked at without a busy loop.
    while os.path.getsize(out) < total:
        r, _, _ = select.select([master], [], [], 0.001)
        if r:
            os.read(master, 65536)
    took = time.perf_counter() - start
    proc.terminate()
    proc.wait()
    os.close(master)
    return took


def percentiles(samples):
    samples = sorted(samples)
    pick = lambda q: samples[min(len(samples) - 1, int(q * len(samples)))] * 1e6
    return pick(0.5), pick(0.9), pick(0.99)


def round_trips(master, rounds):
    got = []
    for n in range(rounds):
        t0 = time.perf_counter()
        os.write(master, b"P%d\n" % n)
        buf = b""
        while b"A" not in buf:
            r, _, _ = select.select([master], [], [], 10)
            if not r:
                raise SystemExit("no answer in round %d" % n)
            buf += os.read(master, 4096)
        got.append(time.perf_counter() - t0)
    return got


def latency_script(rounds, work):
    master, slave, path = pty_pair()
    script = os.path.join(work, "answer.lua")
    with open(script, "w") as f:
        f.write("for n = 0, %d do\n" % (rounds - 1))
        f.write('  assert(expect("P" .. n .. "\\n", {timeout = 10}))\n  send("A")\nend\n')
    err = os.path.join(work, "latency.err")
    with open(os.devnull, "rb") as i, open(os.devnull, "wb") as o, open(err, "wb") as e:
        proc = subprocess.Popen([LARKPIN, "--batch", "--script=" + script, path + ":115200"],
                                stdin=i, stdout=o, stderr=e)
    os.close(slave)
    wait_held(path, proc)
    time.sleep(0.3)
    try:
        got = round_trips(master, rounds)
    except OSError:
        raise SystemExit("Larkpin ended: " + open(err).read())
    proc.wait()
    os.close(master)
    return got


def latency_echo(rounds):
    master, slave, _ = pty_pair()
    pid = os.fork()
    if pid == 0:
        os.close(master)
        buf = b""
        for n in range(rounds):
            want = b"P%d\n" % n
            while want not in buf:
                buf += os.read(slave, 4096)
            buf = buf[buf.index(want) + len(want):]
            os.write(slave, b"A")
        os._exit(0)
    os.close(slave)
    got = round_trips(master, rounds)
    os.waitpid(pid, 0)
    os.close(master)
    return got


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 16
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    with tempfile.TemporaryDirectory() as work:
        with_s, without = [], []
        for _ in range(5):
            without.append(bulk_once(mib, False, work))
            with_s.append(bulk_once(mib, True, work))
        a, b = min(without), min(with_s)
        print("bulk %d MiB: without a script %.3f s (%.0f MB/s), with a script in expect %.3f s "
              "(%.0f MB/s): %.3f x" % (mib, a, mib * 1.048576 / a, b, mib * 1.048576 / b, b / a))
        print("  all runs without: %s" % " ".join("%.3f" % t for t in without))
        print("  all runs with:    %s" % " ".join("%.3f" % t for t in with_s))
        s = percentiles(latency_script(rounds, work))
        e = percentiles(latency_echo(rounds))
        print("round trip through a script's expect and send, %d rounds: p50 %.0f us, p90 %.0f us, "
              "p99 %.0f us" % ((rounds,) + s))
        print("round trip through a plain echo on the slave:           p50 %.0f us, p90 %.0f us, "
              "p99 %.0f us" % e)
        print("the script's share (p50 difference): %.0f us" % (s[0] - e[0]))


if __name__ == "__main__":
    main()
