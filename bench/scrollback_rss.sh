#!/usr/bin/env bash
# The memory of a full history on a wide screen: Larkpin in a tmux pane of
# COLS x (ROWS + 1) with --size=auto (a COLS x ROWS screen and its status line)
# on a socat pseudo-terminal pair, sent LINES lines of COLS characters (text in
# one colour, and every tenth line a colour change every few cells) so that the
# history is full; then its resident memory (VmRSS, VmHWM) beside the same with
# --scrollback=0. Needs tmux and socat.
# Usage: bench/scrollback_rss.sh [build-dir]   (COLS=200 ROWS=50 LINES=12000)
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
cols="${COLS:-200}"
rows="${ROWS:-50}"
lines="${LINES:-12000}"
work="$(mktemp -d)"
sock="$work/tmux.sock"
pids=()
trap 'tmux -S "$sock" kill-server 2>/dev/null; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

python3 - "$cols" "$lines" > "$work/text" <<'PY'
import sys
cols, lines = int(sys.argv[1]), int(sys.argv[2])
out = []
for n in range(lines):
    if n % 10 == 0:
        cells = "".join("\x1b[3%dm%s" % (c % 8, chr(97 + (n + c) % 26) * 4) for c in range(0, cols, 4))
        out.append(cells + "\x1b[0m")
    else:
        text = ("line %d " % n) + "the quick brown fox jumps over the lazy dog " * (cols // 44 + 1)
        out.append(text[:cols])
sys.stdout.write("\r\n".join(out) + "\r\nEND-OF-TEXT\r\n")
PY

# measure NAME OPTIONS: Larkpin with OPTIONS is sent the text, then measured.
measure() {
  local name="$1" options="$2"
  rm -f "$work/a" "$work/b" "$work/$name.pid"
  socat pty,link="$work/a",raw,echo=0 pty,link="$work/b",raw,echo=0 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/b" ] && break; sleep 0.1; done
  tmux -S "$sock" new-session -d -s "$name" -x "$cols" -y "$((rows + 1))" \
    "echo \$\$ > $work/$name.pid; exec $build/larkpin --size=auto $options $(readlink "$work/a"):115200,N,8,1"
  for _ in $(seq 100); do [ -s "$work/$name.pid" ] && break; sleep 0.1; done
  local pid
  pid="$(cat "$work/$name.pid")"
  for _ in $(seq 100); do tmux -S "$sock" capture-pane -p -t "$name" | grep -q "Alt-X will end" && break; sleep 0.1; done
  cat "$work/text" > "$(readlink "$work/b")"
  for _ in $(seq 600); do tmux -S "$sock" capture-pane -p -t "$name" | grep -q "END-OF-TEXT" && break; sleep 0.1; done
  sleep 1
  awk -v n="$name" '/VmRSS|VmHWM/ { printf "%s %s %s %s\n", n, $1, $2, $3 }' /proc/"$pid"/status
  tmux -S "$sock" kill-session -t "$name"
}

measure history "--scrollback=10000"
measure none "--scrollback=0"
