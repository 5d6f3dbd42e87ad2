#!/usr/bin/env bash
# Kermit, side by side on socat pty pairs in one run, C-Kermit on the far side
# with the same packet settings throughout (window 31, 9024-byte packets, binary):
#  1. MiB sent by C-Kermit, received by Larkpin against C-Kermit's own receive;
#  2. MiB sent by Larkpin into C-Kermit against C-Kermit's own send;
#  3. and 4. the same with streaming on both sides;
#  5. the same MiB through the same kind of pair with cat, for its rate;
#  with the wall time and the CPU time of the near side measured.
#   bench/kermit_vs_ckermit.sh [MiB]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-8}"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
dev=""
cd "$work"
mkdir -p src got kgot far1 far2
head -c $((mib * 1024 * 1024)) /dev/urandom > src/data.bin
shim="LD_PRELOAD=$build/liblarkpin_noflush.so"
settings="set window 31, set receive packet-length 9024, set file type binary, set file names literal"

# socat takes quotes out of its command: C-Kermit's runs from scripts.
scripts() {
  printf 'cd %s/src && exec kermit -Y -q -C "%s, send data.bin, exit"\n' "$work" "$set_k" > send.sh
  printf 'cd %s/$1 && exec kermit -Y -q -C "%s, receive, exit"\n' "$work" "$set_k" > receive.sh
}

. "$root/bench/far_side.sh"
# C-Kermit on the near side runs in local mode on the pair's device.
near_line() { near="set line $dev, set carrier-watch off, set flow none, set reliable off"; }
timed() {  # timed LABEL COMMAND...: runs COMMAND (which opens the near side), prints wall and CPU
  stty -F "$dev" raw -echo
  local t0 t1 times
  t0=$(seconds)
  times="$( { TIMEFORMAT='%U %S'; time "${@:2}" < /dev/null > /dev/null 2>&1; } 2>&1 )"
  t1=$(seconds)
  python3 -c "u,s='$times'.split(); print('%s: wall_ms=%.0f cpu_s=%.3f' % ('$1', ($t1-$t0)*1000, float(u)+float(s)))"
}

run_all() {  # run_all TOOL_FLAG: the four transfers with set_k, Larkpin given the flag
  far "sh $work/send.sh"
  out="$("$build/kermit_tool" $1 "PTS/${dev#/dev/pts/}" receive "$work/got" | tail -1)"
  echo "larkpin   kermit -s -> larkpin  : $out"
  cmp src/data.bin got/data.bin && echo "           content ok"
  wait_far

  far "sh $work/send.sh"
  near_line
  (cd kgot && timed "c-kermit  kermit -s -> kermit -r" kermit -Y -q -C "$near, $set_k, receive, exit")
  cmp src/data.bin kgot/data.bin && echo "           content ok"
  wait_far

  far "sh $work/receive.sh far1"
  out="$("$build/kermit_tool" $1 "PTS/${dev#/dev/pts/}" send "$work/src/data.bin" | tail -1)"
  echo "larkpin   larkpin -> kermit -r  : $out"
  wait_far
  cmp src/data.bin far1/data.bin && echo "           content ok"

  far "sh $work/receive.sh far2"
  near_line
  (cd src && timed "c-kermit  kermit -s -> kermit -r" kermit -Y -q -C "$near, $set_k, send data.bin, exit")
  wait_far
  cmp src/data.bin far2/data.bin && echo "           content ok"
}

set_k="$settings"
scripts
rm -rf got/* kgot/* far1/* far2/*
run_all ""
set_k="$settings, set streaming on, set reliable on"
scripts
rm -rf got/* kgot/* far1/* far2/*
echo "--- streaming"
run_all --stream

# cat's rate through the same kind of pair: the near side writes, the far side's
# cat keeps it; timed until all of it is there.
far "cat > $work/catgot"
stty -F "$dev" raw -echo
t0=$(seconds)
cat src/data.bin > "$dev"
python3 - "$work/catgot" $((mib * 1024 * 1024)) <<'PY'
import os, sys, time
while os.path.getsize(sys.argv[1]) < int(sys.argv[2]):
    time.sleep(0.001)
PY
t1=$(seconds)
python3 -c "print('cat       near -> far cat       : wall_ms=%.0f' % (($t1-$t0)*1000))"
