#!/usr/bin/env bash
# ZModem, side by side on socat pty pairs in one run:
#  1. MiB sent by `sz`, received by Larkpin against lrzsz's `rz`;
#  2. MiB sent by Larkpin into `rz` against lrzsz's `sz` into `rz`;
#  with the wall time and the CPU time of the side measured.
#   bench/zmodem_vs_lrzsz.sh [MiB]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-8}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
dev=""
cd "$work"
mkdir -p src got rzgot far1 far2
head -c $((mib * 1024 * 1024)) /dev/urandom > src/data.bin
shim="LD_PRELOAD=$build/liblarkpin_noflush.so"

. "$root/bench/far_side.sh"
timed() {  # timed LABEL COMMAND...: runs COMMAND on the pair's near side, prints wall and CPU
  stty -F "$dev" raw -echo
  local t0 t1 times
  # The shell's own clock: no process start inside the interval.
  t0=$EPOCHREALTIME
  times="$( { TIMEFORMAT='%U %S'; time "${@:2}" < "$dev" > "$dev" 2>/dev/null; } 2>&1 )"
  t1=$EPOCHREALTIME
  python3 -c "u,s='$times'.split(); print('%s: wall_ms=%.0f cpu_s=%.3f' % ('$1', ($t1-$t0)*1000, float(u)+float(s)))"
}

far "cd $work/src && sz -q data.bin"
out="$("$build/zmodem_tool" "PTS/${dev#/dev/pts/}" receive "$work/got" | tail -1)"
echo "larkpin  sz -> larkpin : $out"
cmp src/data.bin got/data.bin && echo "           content ok"

far "cd $work/src && sz -q data.bin"
(cd rzgot && timed "lrzsz    sz -> rz      " rz -q)
cmp src/data.bin rzgot/data.bin && echo "           content ok"
wait

far "cd $work/far1 && rz -q"
out="$("$build/zmodem_tool" "PTS/${dev#/dev/pts/}" send "$work/src/data.bin" | tail -1)"
echo "larkpin  larkpin -> rz : $out"
sleep 0.5
cmp src/data.bin far1/data.bin && echo "           content ok"

far "cd $work/far2 && rz -q"
(cd src && timed "lrzsz    sz -> rz      " sz -q data.bin)
sleep 0.5
cmp src/data.bin far2/data.bin && echo "           content ok"
