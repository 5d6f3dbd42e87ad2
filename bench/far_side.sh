# Sourced by the transfer benches: the far side of a socat pty pair. Needs work
# (the run's directory, the current one) and shim (the environment for socat).

far() {  # far COMMAND: starts COMMAND on the far side of a new pair; sets dev to the near side
  rm -f near done
  env $shim setsid socat PTY,link="$work/near",raw,echo=0 SYSTEM:"$1; echo \$? > $work/done",pty,raw,echo=0,setsid,ctty \
    2>/dev/null &
  for _ in $(seq 200); do [ -e near ] && break; sleep 0.02; done
  dev="$(readlink near)"
}
wait_far() { for _ in $(seq 600); do [ -s done ] && break; sleep 0.05; done; }  # COMMAND has ended
seconds() { python3 -c 'import time; print(time.monotonic())'; }
