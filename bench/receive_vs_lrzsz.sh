#!/usr/bin/env bash
# File receive, side by side on socat pty pairs in one run:
#  1. 8 MiB sent by `sx -k`, received with the C letter, against lrzsz's `rx -c`;
#  2. 8 MiB sent by `sb` in YModem-G, the data phase against a plain `cat` of the
#     file through the same kind of pair;
#  and the CPU time per MiB of each receiver.
#   bench/receive_vs_lrzsz.sh [MiB]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-8}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
dev=""
cd "$work"
head -c $((mib * 1024 * 1024)) /dev/urandom > data.bin
shim="LD_PRELOAD=$build/liblarkpin_noflush.so"

. "$root/bench/far_side.sh"

far "sx -q -k data.bin"
out="$("$build/receive_tool" "PTS/${dev#/dev/pts/}" C "$work/got.bin" | tail -1)"
echo "larkpin  sx -k -> C : $out"
cmp -n $((mib * 1024 * 1024)) data.bin got.bin && echo "           content ok"

far "sx -q -k data.bin"
stty -F "$dev" raw -echo
t0=$(seconds)
rx_times="$( { TIMEFORMAT='%U %S'; time rx -q -c rx.bin < "$dev" > "$dev" 2>/dev/null; } 2>&1 )"
t1=$(seconds)
python3 -c "import sys; u,s='$rx_times'.split(); print('lrzsz    sx -k -> rx -c: wall_ms=%.0f cpu_s=%.3f' % (($t1-$t0)*1000, float(u)+float(s)))"

mkdir -p gdir
far "sb -q data.bin"
out="$("$build/receive_tool" "PTS/${dev#/dev/pts/}" G "$work/gdir" | tail -1)"
echo "larkpin  sb -> G     : $out"
cmp data.bin gdir/data.bin && echo "           content ok"

far "cat data.bin"
stty -F "$dev" raw -echo
t0=$(seconds)
head -c $((mib * 1024 * 1024)) < "$dev" > cat.bin
t1=$(seconds)
python3 -c "print('cat through a pair    : wall_ms=%.0f MB/s=%.1f' % (($t1-$t0)*1000, $mib*1.048576/($t1-$t0)))"
