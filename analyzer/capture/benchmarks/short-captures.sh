#!/usr/bin/env bash
# Short captures on a trickle: CYCLES captures of SECONDS each (default 20 of 0.3 s) through the
# board (zx_board_probe capture, one vaned for all of them, as the analyzer's Start/Stop Capture
# cycles meet one running vaned) on one end of a veth pair, while a ping from the other end sends
# RATE echo requests a second (default 1,000). With --busy N, N busy loops run throughout (started
# before the first cycle): a load of about N / cores on a machine of its own.
#
#   short-captures.sh [--cycles N] [--seconds S] [--rate N] [--busy N] BUILD_DIR
#
# Prints one row per capture: the echo requests stored (their ICMP sequence numbers, the first
# and the last, and how many between them are missing: lost between start and stop), the frames
# the board counted as missed, those counted as crossing before the capture took its first frame,
# how long the stop took, whether it left the receive thread's last requests to a late count, and
# the machine's load. A capture with missed frames or gaps is marked. Exits with status 1 when
# a capture has gaps that the board did not count as missed.
#
# Build first: cmake --build BUILD_DIR --target vaned zx_board_probe. Needs root (namespaces, a ping
# at that rate). NS_PREFIX (default "v") begins the names of the namespaces it makes; everything it
# makes is removed on exit.
set -euo pipefail

usage="usage: short-captures.sh [--cycles N] [--seconds S] [--rate N] [--busy N] BUILD_DIR"
cycles=20 seconds=0.3 rate=1000 busy=0
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) [[ ${2:-} =~ ^[1-9][0-9]{0,3}$ ]] || { echo "$usage" >&2; exit 2; }; cycles=$2; shift 2 ;;
    --seconds) [[ ${2:-} =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "$usage" >&2; exit 2; }; seconds=$2; shift 2 ;;
    --rate) [[ ${2:-} =~ ^[1-9][0-9]{0,4}$ ]] || { echo "$usage" >&2; exit 2; }; rate=$2; shift 2 ;;
    --busy) [[ ${2:-} =~ ^[1-9][0-9]{0,2}$ ]] || { echo "$usage" >&2; exit 2; }; busy=$2; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:?$usage}
vaned="$build/bin/vaned"
probe="$build/benchmarks/zx_board_probe"
[ -x "$vaned" ] && [ -x "$probe" ] || { echo "build vaned and zx_board_probe first" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 2; }
ns_prefix=${NS_PREFIX:-v}
[[ $ns_prefix =~ ^[a-z]{1,4}$ ]] || { echo "NS_PREFIX: 1-4 small letters" >&2; exit 2; }

id=$$
cap=${ns_prefix}shcap$id peer=${ns_prefix}shpeer$id capif=vshc$id peerif=vshp$id
work=$(mktemp -d /tmp/vshort.XXXXXX)
vaned_pid= ping_pid=
busy_pids=()
cleanup() {
  local pid
  for pid in "${busy_pids[@]}" $ping_pid $vaned_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}" $ping_pid $vaned_pid; do wait "$pid" 2>/dev/null || true; done
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../../../driver/benchmarks/trafgen-hosts.sh"
make_veth_hosts
ip -n "$cap" addr add 10.213.0.1/24 dev "$capif"
ip -n "$peer" addr add 10.213.0.2/24 dev "$peerif"

ip netns exec "$cap" "$vaned" --socket "$work/vane.sock" 2>"$work/vaned.log" &
vaned_pid=$!
for _ in $(seq 200); do [ -S "$work/vane.sock" ] && break; sleep 0.05; done
[ -S "$work/vane.sock" ] || { cat "$work/vaned.log" >&2; echo "vaned did not start" >&2; exit 1; }

if [ "$busy" -gt 0 ]; then
  for _ in $(seq "$busy"); do yes >/dev/null & busy_pids+=($!); done
  sleep 3
fi
# Above ordinary work, so that the busy loops do not thin the stream out.
ip netns exec "$peer" chrt -f 1 ping -q -n -i "$(awk -v r="$rate" 'BEGIN { printf "%.6f", 1 / r }')" 10.213.0.1 \
  >/dev/null 2>&1 &
ping_pid=$!
sleep 1

field() { awk -v f="$1" '{ for (i = 1; i < NF; ++i) if ($i == f) print $(i + 1) }' "$work/probe.out"; }
echo "$cycles captures of $seconds s on a ping of $rate echo requests/s, $busy busy loops"
printf "%5s %8s %7s %7s %6s %7s %8s %7s %4s  %-16s %s\n" capture stored first last gaps missed before stop_ms late load verdict
status=0 with_missed=0
for cycle in $(seq "$cycles"); do
  ip netns exec "$cap" "$probe" capture "$work/vane.sock" "$capif" "$seconds" 64 >"$work/probe.out" 2>"$work/probe.err" ||
    { cat "$work/probe.err" >&2; echo "capture $cycle failed" >&2; exit 1; }
  stored=$(field echo_stored) first=$(field echo_first) last=$(field echo_last) gaps=$(field echo_gaps)
  missed=$(field missed) before=$(field before_start) stop_ms=$(field stop_ms) late=$(field late)
  verdict=ok
  [ "$missed" = 0 ] || { verdict="$missed missed"; with_missed=$((with_missed + 1)); }
  [ "$gaps" -le "$missed" ] || { verdict="FAILED: $gaps gaps, $missed missed"; status=1; }
  printf "%5s %8s %7s %7s %6s %7s %8s %7s %4s  %-16s %s\n" "$cycle" "$stored" "$first" "$last" "$gaps" "$missed" "$before" \
    "$stop_ms" "$late" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$verdict"
done
echo "$with_missed of $cycles captures counted frames as missed"
exit "$status"
