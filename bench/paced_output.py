#!/usr/bin/env python3
"""Paced output measured on the far side of a pseudo-terminal pair.

Larkpin runs in tmux with --char-delay and --line-delay and uploads a text file
(Alt-A), then gets the same text pasted (tmux paste-buffer, line ends as CR);
this script plays the far end on the master side and stamps each byte as it
arrives. It prints the gaps between bytes within a line and after each line
end (median and 10th percentile), beside
the delays asked, and the paste into `tio --output-delay --output-line-delay`
when tio is installed.
    bench/paced_output.py [char_ms] [line_ms] [lines]   (default 5 50 20; needs tmux)
"""
import os, pty, select, shutil, statistics, subprocess, sys, tempfile, threading, time, tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
CHAR_MS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
LINE_MS = int(sys.argv[2]) if len(sys.argv) > 2 else 50
LINES = int(sys.argv[3]) if len(sys.argv) > 3 else 20
TEXT = "".join("line %02d of the paced text\n" % i for i in range(LINES))


def tmux(sock, args):
    return subprocess.run(["tmux", "-L", sock, "-f", "/dev/null"] + args, capture_output=True,
                          env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")).stdout


def measure(name, command, keys, work):
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    dev = os.ttyname(slave)
    sock = "paced-%d" % os.getpid()
    tmux(sock, ["new-session", "-d", "-x", "80", "-y", "26", "-s", "t",
                "cd %s && %s" % (work, command.format(dev=dev))])
    time.sleep(1.5)
    want = len(TEXT)
    got = []

    def read_far_side():
        end = time.monotonic() + 60
        while len(got) < want and time.monotonic() < end:
            if select.select([master], [], [], 1)[0]:
                now = time.monotonic()
                for b in os.read(master, 4096):
                    got.append((b, now))

    reader = threading.Thread(target=read_far_side)
    reader.start()
    for k in keys:
        if k == ["paste"]:
            tmux(sock, ["load-buffer", os.path.join(work, "paced.txt")])
            tmux(sock, ["paste-buffer", "-t", "t"])
        else:
            tmux(sock, ["send-keys", "-t", "t"] + k)
        time.sleep(0.3)
    reader.join()
    tmux(sock, ["kill-server"])
    os.close(master)
    os.close(slave)
    within, after = [], []
    for (b0, t0), (_, t1) in zip(got, got[1:]):
        (after if b0 in (10, 13) else within).append((t1 - t0) * 1000)
    if not within or not after:
        print("%-8s only %d of %d bytes arrived" % (name, len(got), want))
        return
    p10 = lambda v: sorted(v)[len(v) // 10]
    print("%-15s %d bytes; within a line median %.2f ms (p10 %.2f); after a line end median"
          " %.2f ms (p10 %.2f); asked %d and %d ms" %
          (name, len(got), statistics.median(within), p10(within), statistics.median(after),
           p10(after), CHAR_MS, CHAR_MS + LINE_MS))


def main():
    work = tempfile.mkdtemp()
    with open(os.path.join(work, "paced.txt"), "w") as f:
        f.write(TEXT)
    larkpin = BUILD + "/larkpin --char-delay=%d --line-delay=%d {dev}:115200,N,8,1" % (
        CHAR_MS, LINE_MS)
    measure("larkpin upload", larkpin, [["M-a"], ["-l", "paced.txt"], ["Enter"]], work)
    measure("larkpin paste", larkpin, [["paste"]], work)
    if shutil.which("tio"):
        measure("tio paste", "tio --output-delay %d --output-line-delay %d {dev}" % (
            CHAR_MS, LINE_MS), [["paste"]], work)
    shutil.rmtree(work)


main()
