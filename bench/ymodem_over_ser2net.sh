#!/usr/bin/env bash
# YModem-G through ser2net on loopback, in one run: 8 MiB sent by `sb` on the far
# side of a socat pty pair, ser2net in front of the near side, Larkpin's receiver
# (tools/receive_tool) connected as rfc2217:// and as tcp://; against `cat` of the
# same file through the same ser2net path with socat as the TCP client.
#   bench/ymodem_over_ser2net.sh [MiB]      (needs ser2net, socat, lrzsz, python3)
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
mib="${1:-8}"
bytes=$((mib * 1024 * 1024))
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
head -c "$bytes" /dev/urandom > data.bin
shim="LD_PRELOAD=$build/liblarkpin_noflush.so"
dev=""
port=""

. "$root/bench/far_side.sh"
server() {  # server ACCEPTER-PREFIX: ser2net in front of dev on a free port
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  printf 'connection: &b\n  accepter: %stcp,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
    "$1" "$port" "$dev" > ser2net.yaml
  ser2net -n -d -c ser2net.yaml >/dev/null 2>&1 &
  for _ in $(seq 200); do
    grep -q "0100007F:$(printf %04X "$port") 00000000:0000 0A" /proc/net/tcp && break
    sleep 0.02
  done
}
stop_server() { kill %ser2net 2>/dev/null || true; sleep 0.2; }

for scheme in rfc2217 tcp; do
  rm -rf gdir && mkdir gdir
  far "sb -q data.bin"
  if [ "$scheme" = rfc2217 ]; then server "telnet(rfc2217),"; else server ""; fi
  out="$(${WRAP:-} "$build/receive_tool" "$scheme://127.0.0.1:$port" G "$work/gdir" | tail -1)"
  data_ms="$(sed -n 's/.*data_ms=\([0-9]*\).*/\1/p' <<<"$out")"
  python3 -c "print('larkpin  sb -> G over %-8s: %s  MB/s=%.1f' % ('$scheme', '$out', $mib*1.048576/max($data_ms,1)*1000))"
  cmp data.bin gdir/data.bin && echo "           content ok"
  stop_server

  far "cat data.bin"
  if [ "$scheme" = rfc2217 ]; then server "telnet(rfc2217),"; else server ""; fi
  t0=$(seconds)
  # Through the telnet accepter the stream also holds the negotiation and each
  # 0xFF twice; the first $bytes bytes are timed either way.
  socat -u TCP:127.0.0.1:"$port" - | head -c "$bytes" > cat.bin
  t1=$(seconds)
  python3 -c "print('cat through ser2net %-8s: wall_ms=%.0f MB/s=%.1f' % ('$scheme', ($t1-$t0)*1000, $mib*1.048576/($t1-$t0)))"
  stop_server
done
