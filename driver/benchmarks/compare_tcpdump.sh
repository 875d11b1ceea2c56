#!/usr/bin/env bash
# Side-by-side capture measurement: vaned (through its ring, drained by vane_probe) and
# tcpdump capture the same traffic at the same time on one end of a veth pair, while
# tcpreplay sends at top speed from a test host on the other end. Prints what each got.
#
#   compare_tcpdump.sh BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]
#
# Needs root (network namespaces), tcpdump and tcpreplay. Everything it creates is removed
# on exit.
set -euo pipefail

build=${1:?usage: compare_tcpdump.sh BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]}
frames=${2:-100000}
size=${3:-64}
loops=${4:-5}
vaned="$build/bin/vaned"
probe="$build/benchmarks/vane_probe"
[ -x "$vaned" ] && [ -x "$probe" ] || { echo "build vaned and vane_probe first" >&2; exit 2; }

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
"$probe" capture "$work/vane.sock" "$capif" "$seconds" 32 >"$work/probe.out" &
probe_pid=$!
for _ in $(seq 100); do grep -q ready "$work/probe.out" 2>/dev/null && break; sleep 0.05; done

ip netns exec "$cap" tcpdump -i "$capif" -n -p -B 32768 -w /dev/null ether proto 0x88b5 2>"$work/tcpdump.log" &
tcpdump_pid=$!
sleep 1

start=$(date +%s.%N)
ip netns exec "$peer" tcpreplay --topspeed --loop="$loops" -i "$peerif" "$work/frames.pcap" >"$work/replay.log" 2>&1
end=$(date +%s.%N)
sleep 1
kill -INT "$tcpdump_pid"; wait "$tcpdump_pid" || true
wait "$probe_pid" || true

sent=$(grep -o 'Successful packets: *[0-9]*' "$work/replay.log" | grep -o '[0-9]*$' || echo "$total")
rate=$(awk -v n="$sent" -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", n / (b - a) }')
line=$(grep '^received' "$work/probe.out")
vane_got=$(echo "$line" | awk '{print $2}')
vane_ring=$(echo "$line" | awk '{print $6}')
vane_kernel=$(echo "$line" | awk '{print $10}')
td_got=$(grep -o '^[0-9]* packets captured' "$work/tcpdump.log" | awk '{print $1}')
td_kernel=$(grep -o '^[0-9]* packets dropped by kernel' "$work/tcpdump.log" | awk '{print $1}')

echo "frames sent:            $sent ($size bytes each, ~$rate frames/s offered)"
echo "vaned (ring):           received $vane_got, lost $((sent - vane_got > 0 ? sent - vane_got : 0)) (ring full $vane_ring, kernel $vane_kernel)"
echo "tcpdump:                captured $td_got, lost $((sent - td_got > 0 ? sent - td_got : 0)) (kernel $td_kernel)"
