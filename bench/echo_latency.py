#!/usr/bin/env python3
"""Key-to-echo latency of a serial terminal, against picocom, tio and a socat relay.

Each program runs in tmux at 80x25 on one side of a pseudo-terminal pair; this
script plays the far end on the master side and watches the pane through a tmux
control-mode client:
  round trip (the headline): send-keys of one letter through the control client
             -> the far end reads it on the master and writes it straight back
             -> the first %output of the pane that shows it: what a user feels
             from a key typed to its echo drawn;
  echo:      one byte written on the master -> the first %output that shows it;
  keystroke: send-keys of one letter -> the byte read on the master.
    bench/echo_latency.py [samples]          (default 200; needs tmux, picocom, socat; tio if installed)
ROUNDS=n alternates the programs n times and prints the medians and, per round,
Larkpin's figures over picocom's and tio's; LARKPIN_BASELINE=dir adds another
build's larkpin; ONLY=round skips the echo and keystroke halves.
"""
import os, re, select, subprocess, sys, tempfile, time, tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
SAMPLES = int(sys.argv[1]) if len(sys.argv) > 1 else 200
GAP_S = 0.03  # between samples: a fast typist's pace, so each echo finds the line idle
CSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]")


def unescape(data):
    # Control mode writes bytes below 32 and the backslash as \ooo.
    return re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), data)


class Pane:
    count = 0

    def __init__(self, command, cwd):
        # A server of its own each time: one being killed never takes the next one with it.
        Pane.count += 1
        self.sock = "echo-lat-%d-%d" % (os.getpid(), Pane.count)
        self.tmux(["new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                   "cd %s && %s" % (cwd, command)])
        self.ctl = subprocess.Popen(["tmux", "-L", self.sock, "-C", "attach", "-t", "t"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.buf = b""

    def tmux(self, args):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null"] + args,
                              capture_output=True, env=dict(os.environ, LANG="C.UTF-8",
                                                            LC_ALL="C.UTF-8", TERM="xterm-256color")).stdout

    def screen(self):
        return self.tmux(["capture-pane", "-p", "-t", "t"]).decode("utf-8", "replace")

    def lines(self, timeout):
        """Control-mode lines that arrive within timeout seconds, as they come."""
        end = time.monotonic() + timeout
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                yield line
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.ctl.stdout], [], [], left)[0]:
                return
            more = os.read(self.ctl.stdout.fileno(), 65536)
            if not more:  # the control client has gone (its session ended)
                return
            self.buf += more

    def drain(self, seconds):
        for _ in self.lines(seconds):
            pass

    def close(self):
        self.tmux(["kill-server"])
        self.ctl.kill()
        self.ctl.wait()


def wait_for(pane, text, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if text in pane.screen():
            return True
        time.sleep(0.05)
    return False


def echo_sample(pane, master, ch):
    t0 = time.perf_counter()
    os.write(master, ch)
    for line in pane.lines(1.0):
        if line.startswith(b"%output ") and ch in CSI.sub(b"", unescape(line.split(b" ", 2)[2])):
            return time.perf_counter() - t0
    return None


def key_sample(pane, master, ch):
    t0 = time.perf_counter()
    pane.ctl.stdin.write(b"send-keys -t t -l " + ch + b"\n")
    end = t0 + 1.0
    while time.perf_counter() < end:
        if select.select([master], [], [], end - time.perf_counter())[0]:
            if ch in os.read(master, 4096):
                return time.perf_counter() - t0
    return None


def round_trip_sample(pane, master, ch):
    t0 = time.perf_counter()
    pane.ctl.stdin.write(b"send-keys -t t -l " + ch + b"\n")
    end = t0 + 1.0
    while True:  # the far end: the key read, and written back at once
        left = end - time.perf_counter()
        if left <= 0 or not select.select([master], [], [], left)[0]:
            return None
        if ch in os.read(master, 4096):
            break
    os.write(master, ch)
    for line in pane.lines(max(end - time.perf_counter(), 0.001)):
        if line.startswith(b"%output ") and ch in CSI.sub(b"", unescape(line.split(b" ", 2)[2])):
            return time.perf_counter() - t0
    return None


def percentile(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(p / 100.0 * (len(xs) - 1))))]


MEASURES = ["round trip p50", "round trip p99", "echo p50", "echo p99", "keystroke p50",
            "keystroke p99"]


def sample_series(pane, master, sample, samples):
    """samples of one kind, a line end every 60 so the pane never scrolls much."""
    got = []
    letters = b"abcdefghijklmnopqrstuvwxyz"
    for i in range(samples):
        if i % 60 == 0:
            os.write(master, b"\r\n")
            pane.drain(0.1)
        x = sample(pane, master, letters[i % 26:i % 26 + 1])
        if x is not None:
            got.append(x)
        pane.drain(GAP_S)
        while select.select([master], [], [], 0)[0]:  # keys not taken by this sample
            os.read(master, 4096)
    return got


def measure(name, command, ready, work, only_round_trip):
    """Returns the MEASURES in ms (None where not taken), or None when it did not start."""
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    dev = os.ttyname(slave)
    pane = Pane(command.format(DEV=dev, PORT=dev[len("/dev/"):].upper()), work)
    try:
        if not wait_for(pane, ready):
            print("%s: did not start: %r" % (name, pane.screen()))
            return None
        pane.drain(0.5)
        series = [sample_series(pane, master, round_trip_sample, SAMPLES)]
        if not only_round_trip:
            series.append(sample_series(pane, master, echo_sample, SAMPLES))
            series.append(sample_series(pane, master, key_sample, SAMPLES))
        out = []
        for xs in series:
            out += [1000 * percentile(xs, 50), 1000 * percentile(xs, 99)] if xs else [None, None]
        out += [None] * (len(MEASURES) - len(out))
        text = "  ".join("%s %s" % (m, "-" if v is None else "%.3f" % v)
                         for m, v in zip(MEASURES, out) if v is not None)
        print("%-13s %s  (ms; %s of %d round trips)" % (name, text, len(series[0]), SAMPLES),
              flush=True)
        return out
    finally:
        pane.close()
        os.close(master)
        os.close(slave)


def main():
    # ROUNDS=n alternates the programs n times and prints the medians; a build
    # to compare with (another tree's build directory) is LARKPIN_BASELINE.
    work = tempfile.mkdtemp()
    rounds = int(os.environ.get("ROUNDS", "1"))
    only_round_trip = os.environ.get("ONLY") == "round"
    programs = [("larkpin", BUILD + "/larkpin {PORT}:9600,N,8,1", "Alt-X will end")]
    if os.environ.get("LARKPIN_BASELINE"):
        programs.append(("larkpin-base", os.environ["LARKPIN_BASELINE"] +
                         "/larkpin {PORT}:9600,N,8,1", "Alt-X will end"))
    programs.append(("picocom", "picocom -q -b 9600 {DEV}", ""))
    if subprocess.run(["sh", "-c", "command -v tio"], capture_output=True).returncode == 0:
        programs.append(("tio", "tio -b 9600 {DEV}", "Connected"))
    programs.append(("socat", "socat STDIO,raw,echo=0 {DEV},raw,echo=0", ""))
    results = {name: [] for name, _, _ in programs}
    for r in range(rounds):
        row = {}
        for name, command, ready in programs:
            try:
                got = measure(name, command, ready, work, only_round_trip)
            except (BrokenPipeError, OSError) as e:  # the pane's control client went away
                print("%-13s lost its pane (%s); round left out" % (name, e), flush=True)
                got = None
            if got:
                results[name].append(got)
                row[name] = got
        for peer in ("picocom", "tio"):
            if "larkpin" in row and peer in row and row[peer][0] and row[peer][1]:
                print("round %d: larkpin round trip / %s: p50 %.2f  p99 %.2f" % (
                    r + 1, peer, row["larkpin"][0] / row[peer][0], row["larkpin"][1] / row[peer][1]),
                      flush=True)
    if rounds > 1:
        print("medians of %d alternated rounds (ms): %s" % (rounds, ", ".join(MEASURES)))
        for name, _, _ in programs:
            rows = results[name]
            if rows:
                cols = [[v for v in col if v is not None] for col in zip(*rows)]
                med = ["%.3f" % sorted(c)[len(c) // 2] if c else "-" for c in cols]
                print("%-13s %s" % (name, "  ".join(med)))


if __name__ == "__main__":
    main()
