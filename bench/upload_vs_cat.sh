#!/usr/bin/env bash
# Binary upload (Alt-F) over a pty pair, Larkpin in tmux at 80x25, against `cat`
# of the same file through the same kind of pair, alternating in each round; each
# line gives the time from the first byte to the last and the CPU time (user and
# system) the program used for it (cat's as its parent reaped it), then the round's
# ratios; the last line the medians over the rounds and their ratios (cat's CPU
# is counted in 10 ms ticks and varies from round to round: use several).
#   bench/upload_vs_cat.sh [MiB] [rounds]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-64}"
rounds="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
command -v fuser >/dev/null || { echo "needs fuser (apt-get install psmisc)"; exit 1; }
head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/data.bin"
cd "$work"
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
: > times_l; : > times_c; : > cpus_l; : > cpus_c
for round in $(seq "$rounds"); do
  lark="$("$build/pty_feeder" upload data.bin "M-f data.bin Enter" \
    "$build/larkpin {PORT}:9600,N,8,1")"
  cat_="$("$build/pty_feeder" upload data.bin "" \
    "sh -c 'stty raw -echo < {DEV}; exec cat data.bin > {DEV}'")"
  field ms "$lark" >> times_l; field ms "$cat_" >> times_c
  field cpu_s "$lark" >> cpus_l; field cpu_s "$cat_" >> cpus_c
  echo "round $round larkpin Alt-F: $lark"
  echo "round $round cat:           $cat_"
  awk -v lt="$(field ms "$lark")" -v ct="$(field ms "$cat_")" \
      -v lc="$(field cpu_s "$lark")" -v cc="$(field cpu_s "$cat_")" -v r="$round" \
      'BEGIN { printf "round %d larkpin/cat: time %.2f, CPU %.2f\n", r, lt / ct, (cc > 0 ? lc / cc : 0) }'
done
awk -v lt="$(median < times_l)" -v ct="$(median < times_c)" -v lc="$(median < cpus_l)" \
    -v cc="$(median < cpus_c)" -v n="$rounds" \
    'BEGIN { printf "median of %d: larkpin %.0f ms, %.3f s CPU; cat %.0f ms, %.3f s CPU; larkpin/cat: time %.2f, CPU %.2f\n", n, lt, lc, ct, cc, lt / ct, (cc > 0 ? lc / cc : 0) }'
