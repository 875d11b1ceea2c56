# Sourced by the capture comparison scripts (compare_tcpdump.sh, first_second.sh, the analyzer's
# short-captures.sh): the two test hosts on a veth pair and trafgen sending from the far one, one
# process per sender core.

# The cores of a taskset list, one per line.
expand_cpus() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

# Makes namespaces $cap and $peer joined by the veth pair $capif / $peerif, both ends up.
make_veth_hosts() {
  ip netns add "$cap"
  ip netns add "$peer"
  ip link add "$capif" netns "$cap" type veth peer name "$peerif" netns "$peer"
  ip -n "$cap" link set "$capif" up
  ip -n "$peer" link set "$peerif" up
}

# A counter of an interface in a namespace: counter <netns> <interface> <name, e.g. rx_packets>.
counter() { ip netns exec "$1" cat "/sys/class/net/$2/statistics/$3"; }

# Prepares trafgen in $work: the test frame of <size> bytes (our two test addresses, type
# 0x88B5, zero filled) and a shim for its pinning. trafgen pins each of its sending processes
# itself, to cores 0, 1, ... in turn, whatever taskset gave it; and with a rate (--rate, as with
# --gap) it sends from one process only. So one trafgen runs per sender core, each with its share
# of the frames and of the rate, and its own pinning is turned into a no-op so that it stays on
# the core taskset gave it.
prepare_trafgen() { # <frame size>
  echo "{ 0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, c16(0x88b5), fill(0x00, $(($1 - 14))) }" \
    >"$work/frame.cfg"
  command -v cc >/dev/null || { echo "trafgen's pinning needs a C compiler (cc)" >&2; exit 2; }
  cat >"$work/keep_cores.c" <<'CODE'
#define _GNU_SOURCE
#include <sched.h>
int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t *mask) {
  (void)pid; (void)size; (void)mask;
  return 0;
}
CODE
  cc -shared -fPIC -O2 -o "$work/keep_cores.so" "$work/keep_cores.c"
}

# Starts one trafgen per core of the array sender_cores from $peer on $peerif, together sending
# <total> frames at <pps> frames/s (empty: as fast as they can), in the background; each
# process's "pid core" is appended to $work/sender.pids. Each runs under the command in the array
# sender_wrap when it is set (e.g. chrt -f 1).
start_trafgen() { # <total> [pps]
  local total=$1 pps=${2:-} n=${#sender_cores[@]} i share rate
  for i in "${!sender_cores[@]}"; do
    share=$(( total / n + (i < total % n ? 1 : 0) ))
    rate=()
    # trafgen takes whole frames/s: the remainder goes to the first processes.
    [ -z "$pps" ] || rate=(--rate "$(( pps / n + (i < pps % n ? 1 : 0) ))pps")
    ip netns exec "$peer" taskset -c "${sender_cores[$i]}" ${sender_wrap[@]+"${sender_wrap[@]}"} env LD_PRELOAD="$work/keep_cores.so" \
      trafgen --dev "$peerif" --conf "$work/frame.cfg" --num "$share" --cpus 1 --no-sock-mem --notouch-irq "${rate[@]}" \
      >"$work/send.$i.log" 2>&1 &
    echo "$! ${sender_cores[$i]}" >>"$work/sender.pids"
  done
}
