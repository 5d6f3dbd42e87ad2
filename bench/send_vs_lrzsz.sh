#!/usr/bin/env bash
# File send, side by side on socat pty pairs in one run, with the receiver on the
# far side:
#  1. 8 MiB with the K letter (1K XModem) to lrzsz's `rx -c`, against lrzsz's own
#     `sx -k` sending the same file to the same `rx -c`;
#  2. 8 MiB with the G letter (YModem-G) to our own receiver, its data phase
#     against a plain `cat` of the file through the same kind of pair;
#  and the CPU time of each sender.
#   bench/send_vs_lrzsz.sh [MiB]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-8}"
bytes=$((mib * 1024 * 1024))
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
dev=""
cd "$work"
head -c $bytes /dev/urandom > data.bin
shim="LD_PRELOAD=$build/liblarkpin_noflush.so"

. "$root/bench/far_side.sh"

far "sleep 1; rx -q -c k.bin"
out="$("$build/send_tool" "PTS/${dev#/dev/pts/}" K "$work/data.bin" | tail -1)"
wait_far
echo "larkpin  K -> rx -c : $out"
cmp -n $bytes data.bin k.bin && echo "           content ok"

far "sleep 1; rx -q -c sx.bin"
stty -F "$dev" raw -echo
t0=$(seconds)
sx_times="$( { TIMEFORMAT='%U %S'; time sx -q -k data.bin < "$dev" > "$dev" 2>/dev/null; } 2>&1 )"
t1=$(seconds)
wait_far
python3 -c "u,s='$sx_times'.split(); print('lrzsz    sx -k -> rx -c: wall_ms=%.0f cpu_s=%.3f' % (($t1-$t0)*1000, float(u)+float(s)))"
cmp -n $bytes data.bin sx.bin && echo "           content ok"

mkdir -p gdir
far "$build/receive_tool TTY G $work/gdir > $work/g.log"
out="$("$build/send_tool" "PTS/${dev#/dev/pts/}" G "$work/data.bin" | tail -1)"
wait_far
echo "larkpin  G -> ours  : $out"
echo "           receiver : $(tail -1 g.log)"
cmp data.bin gdir/data.bin && echo "           content ok"

far "head -c $bytes > $work/cat.bin"
stty -F "$dev" raw -echo
t0=$(seconds)
cat data.bin > "$dev"
wait_far
t1=$(seconds)
python3 -c "print('cat through a pair    : wall_ms=%.0f MB/s=%.1f' % (($t1-$t0)*1000, $mib*1.048576/($t1-$t0)))"
cmp data.bin cat.bin && echo "           content ok"
