#!/usr/bin/env python3
"""Echo and keystroke latency of a serial terminal, against picocom and a socat relay.

Each program runs in tmux at 80x25 on one side of a pseudo-terminal pair; this
script plays the far end on the master side and watches the pane through a tmux
control-mode client:
  echo:      one byte written on the master -> the first %output of the pane that
             shows it;
  keystroke: send-keys of one letter through the control client -> the byte read
             on the master.
    bench/echo_latency.py [samples]          (default 200; needs tmux, picocom, socat)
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
    def __init__(self, command, cwd):
        self.sock = "echo-lat-%d" % os.getpid()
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


def percentile(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(p / 100.0 * (len(xs) - 1))))]


def measure(name, command, ready, work):
    """Returns (echo p50, echo p99, keystroke p50, keystroke p99) in ms, or None."""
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
        echoes, keys = [], []
        letters = b"abcdefghijklmnopqrstuvwxyz"
        for i in range(SAMPLES):
            if i % 60 == 0:
                os.write(master, b"\r\n")
                pane.drain(0.1)
            e = echo_sample(pane, master, letters[i % 26:i % 26 + 1])
            if e is not None:
                echoes.append(e)
            pane.drain(GAP_S)
        while select.select([master], [], [], 0.2)[0]:
            os.read(master, 4096)
        for i in range(SAMPLES):
            k = key_sample(pane, master, letters[i % 26:i % 26 + 1])
            if k is not None:
                keys.append(k)
            pane.drain(GAP_S)
        ms = lambda x: "%.3f" % (x * 1000)
        print("%-13s echo p50 %s ms p99 %s ms (%d/%d)  keystroke p50 %s ms p99 %s ms (%d/%d)" % (
            name, ms(percentile(echoes, 50)), ms(percentile(echoes, 99)), len(echoes), SAMPLES,
            ms(percentile(keys, 50)), ms(percentile(keys, 99)), len(keys), SAMPLES), flush=True)
        return tuple(1000 * x for x in (percentile(echoes, 50), percentile(echoes, 99),
                                        percentile(keys, 50), percentile(keys, 99)))
    finally:
        pane.close()
        os.close(master)
        os.close(slave)


def main():
    # ROUNDS=n alternates the programs n times and prints the medians; a build
    # to compare with (another tree's build directory) is LARKPIN_BASELINE.
    work = tempfile.mkdtemp()
    rounds = int(os.environ.get("ROUNDS", "1"))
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
        for name, command, ready in programs:
            try:
                got = measure(name, command, ready, work)
            except (BrokenPipeError, OSError) as e:  # the pane's control client went away
                print("%-13s lost its pane (%s); round left out" % (name, e), flush=True)
                got = None
            if got:
                results[name].append(got)
    if rounds > 1:
        print("medians of %d alternated rounds (ms): echo p50, echo p99, keystroke p50, p99" % rounds)
        for name, _, _ in programs:
            rows = results[name]
            if rows:
                med = [sorted(col)[len(col) // 2] for col in zip(*rows)]
                print("%-13s %s" % (name, "  ".join("%.3f" % m for m in med)))


if __name__ == "__main__":
    main()
