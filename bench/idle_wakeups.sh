#!/usr/bin/env bash
# Wake-ups a second of an idle terminal: Larkpin on a socat pseudo-terminal and
# on an RFC 2217 port (ser2net in front of another one), beside picocom and tio
# on a pseudo-terminal when they are installed. Counts the voluntary and
# involuntary context switches of all of a program's threads
# (/proc/PID/task/*/status) over SECONDS_IDLE (10 by default) once it has
# settled, and shows them thread by thread. Needs tmux and socat; ser2net for
# the network port.
# Usage: bench/idle_wakeups.sh [build-dir]
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
seconds="${SECONDS_IDLE:-10}"
work="$(mktemp -d)"
sock="$work/tmux.sock"
pids=()
trap 'tmux -S "$sock" kill-server 2>/dev/null; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

switches() {  # all threads of $1
  local total=0 n
  for f in /proc/"$1"/task/*/status; do
    n=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$f" 2>/dev/null)
    total=$((total + ${n:-0}))
  done
  echo "$total"
}

threads_line() {  # per thread: its switches so far
  for t in /proc/"$1"/task/*; do
    printf '%s ' "$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null)"
  done
}

# measure NAME COMMAND...: runs COMMAND in a tmux window, lets it settle, counts.
measure() {
  local name="$1"
  shift
  tmux -S "$sock" new-window -d -n "$name" "echo \$\$ > $work/$name.pid; exec $*"
  for _ in $(seq 50); do [ -s "$work/$name.pid" ] && break; sleep 0.1; done
  local pid
  pid="$(cat "$work/$name.pid" 2>/dev/null)"
  [ -n "$pid" ] || { echo "$name: did not start"; return; }
  sleep 2  # the start-up's own work is over
  local before after t0 t1
  before=$(switches "$pid")
  t0=$(threads_line "$pid")
  sleep "$seconds"
  after=$(switches "$pid")
  t1=$(threads_line "$pid")
  awk -v n="$name" -v b="$before" -v a="$after" -v s="$seconds" \
    'BEGIN { printf "%-18s %6.1f wake-ups/s\n", n, (a - b) / s }'
  echo "    per thread, before: $t0"
  echo "    per thread, after:  $t1"
}

pty_pair() {  # pty_pair A B: a socat pair with links $work/A and $work/B
  socat pty,link="$work/$1",raw,echo=0 pty,link="$work/$2",raw,echo=0 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/$2" ] && break; sleep 0.1; done
}

tmux -S "$sock" new-session -d -s idle -x 80 -y 26 "sleep 100000"
pty_pair ttyA ttyB
measure larkpin-pty "$build/larkpin $work/ttyA:115200,N,8,1"
if command -v ser2net >/dev/null; then
  pty_pair ttyC ttyD
  port=$((20000 + RANDOM % 20000))
  cat >"$work/ser2net.yaml" <<EOF
connection: &idle
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$work/ttyC,115200n81,local
EOF
  ser2net -n -d -c "$work/ser2net.yaml" >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  measure larkpin-rfc2217 "$build/larkpin rfc2217://127.0.0.1:$port:115200,N,8,1"
fi
if command -v picocom >/dev/null; then
  pty_pair ttyE ttyF
  measure picocom-pty "picocom -q -b 115200 $work/ttyE"
fi
if command -v tio >/dev/null; then
  pty_pair ttyG ttyH
  measure tio-pty "tio -b 115200 $work/ttyG"
fi
