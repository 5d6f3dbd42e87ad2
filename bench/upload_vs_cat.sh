#!/usr/bin/env bash
# Binary upload (Alt-F) of 8 MiB over a pty pair, Larkpin in tmux at 80x25,
# against `cat` of the same file through the same kind of pair, in one run.
#   bench/upload_vs_cat.sh [MiB]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-8}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command -v fuser >/dev/null || { echo "needs fuser (apt-get install psmisc)"; exit 1; }
head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/data.bin"
cd "$work"
echo "larkpin Alt-F: $("$build/pty_feeder" upload data.bin "M-f data.bin Enter" \
  "$build/larkpin {PORT}:9600,N,8,1")"
echo "cat:           $("$build/pty_feeder" upload data.bin "" \
  "sh -c 'stty raw -echo < {DEV}; exec cat data.bin > {DEV}'")"
