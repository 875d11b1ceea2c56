#!/usr/bin/env bash
# Side-by-side capture measurement: vaned (through its ring, drained by vane_probe) and
# tcpdump capture the same traffic at the same time on one end of a veth pair, while
# tcpreplay sends (at top speed, or at a fixed rate) from a test host on the other end. Prints
# what each got.
#
#   compare_tcpdump.sh [--board] [--pps N] BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]
#
#   --board   capture through the analyzer's board (zx_board_probe: vaned, the board's receive
#             channel and its capture buffer, sized to hold every frame sent) instead of
#             vane_probe draining vaned's ring
#   --pps N   tcpreplay sends N frames/s instead of at top speed
#
# Build first (a release build):
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZW_BUILD_BENCHMARKS=ON
#   ninja -C build-rel vaned vane_probe zx_board_probe
#   sudo driver/benchmarks/compare_tcpdump.sh --board build-rel 100000 1514 5
#
# Needs root (network namespaces), tcpdump and tcpreplay. Everything it creates is removed
# on exit.
set -euo pipefail

usage="usage: compare_tcpdump.sh [--board] [--pps N] BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]"
board=0
pps=
while [ $# -gt 0 ]; do
  case $1 in
    --board) board=1; shift ;;
    --pps) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; pps=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:?$usage}
frames=${2:-100000}
size=${3:-64}
loops=${4:-5}
vaned="$build/bin/vaned"
probe="$build/benchmarks/vane_probe"
[ -x "$vaned" ] && [ -x "$probe" ] || { echo "build vaned and vane_probe first" >&2; exit 2; }
board_probe="$build/benchmarks/zx_board_probe"
[ "$board" = 0 ] || [ -x "$board_probe" ] || { echo "build zx_board_probe first" >&2; exit 2; }

id=$$
cap=zwccap$id peer=zwcpeer$id capif=zcc$id peerif=zcp$id
work=$(mktemp -d)
vaned_pid=
cleanup() {
  [ -n "$vaned_pid" ] && kill "$vaned_pid" 2>/dev/null && wait "$vaned_pid" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$cap"
ip netns add "$peer"
ip link add "$capif" netns "$cap" type veth peer name "$peerif" netns "$peer"
ip -n "$cap" link set "$capif" up
ip -n "$peer" link set "$peerif" up

"$probe" write-pcap "$work/frames.pcap" "$frames" "$size"

ip netns exec "$cap" "$vaned" --socket "$work/vane.sock" 2>"$work/vaned.log" &
vaned_pid=$!
for _ in $(seq 100); do [ -S "$work/vane.sock" ] && break; sleep 0.05; done

total=$((frames * loops))
# Long enough for the replay plus a margin.
seconds=$(( total / 100000 + 8 ))
[ -z "$pps" ] || seconds=$(( total / (pps < 100000 ? pps : 100000) + 8 ))
if [ "$board" = 1 ]; then
  # The board finds its adapter in the namespace's own interface list; its capture buffer holds
  # every frame (record header and index entry included) with a margin.
  buffer_mib=$(( total * (size + 4 + 16 + 8) / 1048576 + 64 ))
  [ "$buffer_mib" -ge 256 ] || buffer_mib=256
  [ "$buffer_mib" -le 4095 ] || { echo "too many frames for one capture buffer" >&2; exit 2; }
  ip netns exec "$cap" "$board_probe" capture "$work/vane.sock" "$capif" "$seconds" "$buffer_mib" >"$work/probe.out" 2>"$work/probe.err" &
else
  "$probe" capture "$work/vane.sock" "$capif" "$seconds" 32 >"$work/probe.out" &
fi
probe_pid=$!
for _ in $(seq 100); do grep -q ready "$work/probe.out" 2>/dev/null && break; sleep 0.05; done

ip netns exec "$cap" tcpdump -i "$capif" -n -p -B 32768 -w /dev/null ether proto 0x88b5 2>"$work/tcpdump.log" &
tcpdump_pid=$!
sleep 1

start=$(date +%s.%N)
speed=--topspeed
[ -z "$pps" ] || speed="--pps=$pps"
ip netns exec "$peer" tcpreplay "$speed" --loop="$loops" -i "$peerif" "$work/frames.pcap" >"$work/replay.log" 2>&1
end=$(date +%s.%N)
sleep 1
kill -INT "$tcpdump_pid"; wait "$tcpdump_pid" || true
wait "$probe_pid" || true

sent=$(grep -o 'Successful packets: *[0-9]*' "$work/replay.log" | grep -o '[0-9]*$' || echo "$total")
rate=$(awk -v n="$sent" -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", n / (b - a) }')
if [ "$board" = 1 ] && ! grep -q '^received' "$work/probe.out"; then
  cat "$work/probe.err" >&2
  echo "the board probe reported nothing" >&2
  exit 1
fi
line=$(grep '^received' "$work/probe.out")
vane_got=$(echo "$line" | awk '{print $2}')
vane_ring=$(echo "$line" | awk '{print $6}')
vane_kernel=$(echo "$line" | awk '{print $10}')
td_got=$(grep -o '^[0-9]* packets captured' "$work/tcpdump.log" | awk '{print $1}')
td_kernel=$(grep -o '^[0-9]* packets dropped by kernel' "$work/tcpdump.log" | awk '{print $1}')

echo "frames sent:            $sent ($size bytes each, ~$rate frames/s offered)"
if [ "$board" = 1 ]; then
  not_stored=$(echo "$line" | awk '{print $8}')
  board_seen=$(echo "$line" | awk '{print $12}')
  board_full=$(echo "$line" | awk '{print $16}')
  echo "board (capture buffer): received $vane_got, lost $((sent - vane_got > 0 ? sent - vane_got : 0)) (not stored by vaned $not_stored, kernel $vane_kernel, seen by the board $board_seen, buffer full $board_full)"
else
  echo "vaned (ring):           received $vane_got, lost $((sent - vane_got > 0 ? sent - vane_got : 0)) (ring full $vane_ring, kernel $vane_kernel)"
fi
echo "tcpdump:                captured $td_got, lost $((sent - td_got > 0 ? sent - td_got : 0)) (kernel $td_kernel)"
