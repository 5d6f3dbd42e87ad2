#!/usr/bin/env bash
# Received text from the far end of a pty pair to the screen and the capture
# file: Larkpin against picocom --logfile, both in tmux at 80x25, in one run.
# Then `cat` from the same kind of pty into a file, the floor; also Larkpin's CPU
# on a silent line and its peak resident memory.
#   bench/receive_vs_picocom.sh [MiB]      (default 12)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-12}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command -v picocom >/dev/null || { echo "needs picocom (apt-get install picocom)"; exit 1; }
command -v fuser >/dev/null || { echo "needs fuser (apt-get install psmisc)"; exit 1; }

python3 - "$work/data.txt" "$mib" <<'PY'
import sys
out, mib = sys.argv[1], int(sys.argv[2])
line = 0
chunks = []
size = 0
while size < mib * 1024 * 1024:
    s = "%06d the quick brown fox jumps over the lazy dog \x1b[1;32mgreen\x1b[0m and on\r\n" % line
    chunks.append(s); size += len(s); line += 1
open(out, "w", newline="").write("".join(chunks)[: mib * 1024 * 1024])
PY

cd "$work"
echo "larkpin: $("$build/pty_feeder" throughput data.txt "$work/lark.cap" \
  "$build/larkpin {PORT}:9600,N,8,1 $work/lark.cap")"
echo "picocom: $("$build/pty_feeder" throughput data.txt "$work/pico.cap" \
  "picocom -q -b 9600 --logfile $work/pico.cap {DEV}")"
echo "floor (cat): $("$build/pty_feeder" throughput data.txt "$work/cat.cap" \
  "sh -c 'stty -F {DEV} raw -echo && exec cat {DEV} > $work/cat.cap'")"
echo "larkpin idle: $("$build/pty_feeder" idle 10 "$build/larkpin {PORT}:9600,N,8,1")"
