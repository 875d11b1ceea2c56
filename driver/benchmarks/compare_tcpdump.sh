#!/usr/bin/env bash
# Side-by-side capture measurement: vaned (through its ring, drained by vane_probe, or through
# the analyzer's board) and tcpdump capture the same traffic at the same time on one end of a
# veth pair, while a sender on the other end (tcpreplay, or trafgen for full 10 GbE rates) sends
# from a test host. Prints, per run, what was sent, what reached the capture interface, what
# each side lost, and the machine's load.
#
#   compare_tcpdump.sh [options] BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]
#
#   --board              capture through the analyzer's board (zx_board_probe: vaned, the board's
#                        receive channel and its capture buffer, sized to hold every frame sent)
#                        instead of vane_probe draining vaned's ring
#   --prefault           with --board: every page of the capture buffer is touched by the probe
#                        as well (the board itself makes the buffer present before the capture
#                        starts, as the analyzer runs it; kept to compare with older builds)
#   --sender S           tcpreplay (default) or trafgen
#   --sender-cpus LIST   cores the sender runs on (e.g. 2-5; trafgen sends from each of them)
#   --capture-cpus LIST  cores vaned, the capture client and tcpdump run on (e.g. 6-7)
#   --pps N              send N frames/s instead of as fast as the sender can
#   --runs N             repeat the measurement N times (default 1), a fresh vaned each run
#
#   FRAMES x LOOPS frames are sent per run (tcpreplay loops over a file of FRAMES frames).
#
# Build first (a release build):
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZW_BUILD_BENCHMARKS=ON
#   ninja -C build-rel vaned vane_probe zx_board_probe
#   sudo driver/benchmarks/compare_tcpdump.sh --board --sender trafgen --sender-cpus 2-5 \
#        --capture-cpus 6-7 --runs 5 build-rel 1500000 1514 1
#
# Needs root (network namespaces), tcpdump, and tcpreplay or trafgen (Debian's netsniff-ng).
# Everything it creates is removed on exit.
set -euo pipefail

usage="usage: compare_tcpdump.sh [--board [--prefault]] [--sender tcpreplay|trafgen] [--sender-cpus LIST] [--capture-cpus LIST] [--pps N] [--runs N] BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]"
board=0
prefault=
pps=
sender=tcpreplay
sender_cpus=
capture_cpus=
runs=1
cpu_list='^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$'
while [ $# -gt 0 ]; do
  case $1 in
    --board) board=1; shift ;;
    --prefault) prefault=prefault; shift ;;
    --pps) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; pps=$2; shift 2 ;;
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; runs=$2; shift 2 ;;
    --sender) [[ ${2:-} =~ ^(tcpreplay|trafgen)$ ]] || { echo "$usage" >&2; exit 2; }; sender=$2; shift 2 ;;
    --sender-cpus) [[ ${2:-} =~ $cpu_list ]] || { echo "$usage" >&2; exit 2; }; sender_cpus=$2; shift 2 ;;
    --capture-cpus) [[ ${2:-} =~ $cpu_list ]] || { echo "$usage" >&2; exit 2; }; capture_cpus=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:?$usage}
frames=${2:-100000}
size=${3:-64}
loops=${4:-5}
for n in "$frames" "$size" "$loops"; do [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; done
[ "$size" -ge 60 ] && [ "$size" -le 1514 ] || { echo "frame size must be 60..1514" >&2; exit 2; }
vaned="$build/bin/vaned"
probe="$build/benchmarks/vane_probe"
[ -x "$vaned" ] && [ -x "$probe" ] || { echo "build vaned and vane_probe first" >&2; exit 2; }
board_probe="$build/benchmarks/zx_board_probe"
[ "$board" = 0 ] || [ -x "$board_probe" ] || { echo "build zx_board_probe first" >&2; exit 2; }
command -v "$sender" >/dev/null || { echo "$sender is not installed (scripts/setup-debian.sh)" >&2; exit 2; }

# The cores of a taskset list, one per line.
expand_cpus() {
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
on_capture_cpus=()
[ -z "$capture_cpus" ] || on_capture_cpus=(taskset -c "$capture_cpus")
on_sender_cpus=()
[ -z "$sender_cpus" ] || on_sender_cpus=(taskset -c "$sender_cpus")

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

total=$((frames * loops))
if [ "$sender" = tcpreplay ]; then
  "$probe" write-pcap "$work/frames.pcap" "$frames" "$size"
else
  # The same test frame as the pcap's: our two test addresses, type 0x88B5, zero filled. trafgen
  # starts one sending process per core from core 0 and pins each to its core; the frame is
  # given to the sender cores only, so the others send nothing.
  frame="{ 0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, c16(0x88b5), fill(0x00, $((size - 14))) }"
  if [ -n "$sender_cpus" ]; then
    for part in ${sender_cpus//,/ }; do echo "cpu($part): $frame"; done >"$work/frame.cfg"
    trafgen_forks=$(( $(expand_cpus "$sender_cpus" | sort -n | tail -1) + 1 ))
  else
    echo "$frame" >"$work/frame.cfg"
    trafgen_forks=$(nproc)
  fi
fi

# Long enough for the sending plus a margin.
seconds=$(( total / 100000 + 8 ))
[ -z "$pps" ] || seconds=$(( total / (pps < 100000 ? pps : 100000) + 8 ))

counter() { ip netns exec "$1" cat "/sys/class/net/$2/statistics/$3"; }
# User and system seconds a process has used so far.
ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "/proc/$1/stat" 2>/dev/null || echo "?"; }

run_once() {
  local run=$1
  rm -f "$work/vane.sock" "$work/probe.out" "$work/probe.err" "$work/tcpdump.log" "$work/send.log"
  ip netns exec "$cap" "${on_capture_cpus[@]}" "$vaned" --socket "$work/vane.sock" 2>"$work/vaned.log" &
  vaned_pid=$!
  for _ in $(seq 100); do [ -S "$work/vane.sock" ] && break; sleep 0.05; done

  local probe_pid
  if [ "$board" = 1 ]; then
    # The board finds its adapter in the namespace's own interface list; its capture buffer
    # holds every frame (record header and index entry included) with a margin.
    local buffer_mib=$(( total * (size + 4 + 16 + 8) / 1048576 + 64 ))
    [ "$buffer_mib" -ge 256 ] || buffer_mib=256
    [ "$buffer_mib" -le 4095 ] || { echo "too many frames for one capture buffer" >&2; exit 2; }
    ip netns exec "$cap" "${on_capture_cpus[@]}" "$board_probe" capture "$work/vane.sock" "$capif" "$seconds" \
      "$buffer_mib" $prefault >"$work/probe.out" 2>"$work/probe.err" &
  else
    "${on_capture_cpus[@]}" "$probe" capture "$work/vane.sock" "$capif" "$seconds" 32 >"$work/probe.out" &
  fi
  probe_pid=$!
  # Touching every page of a big capture buffer first takes a while.
  for _ in $(seq 1200); do grep -q ready "$work/probe.out" 2>/dev/null && break; sleep 0.05; done
  grep -q ready "$work/probe.out" 2>/dev/null || { echo "run $run: the capture client did not get ready" >&2; return 1; }

  ip netns exec "$cap" "${on_capture_cpus[@]}" tcpdump -i "$capif" -n -p -B 32768 -w /dev/null ether proto 0x88b5 \
    2>"$work/tcpdump.log" &
  local tcpdump_pid=$!
  sleep 1

  local sent_before arrived_before
  sent_before=$(counter "$peer" "$peerif" tx_packets)
  arrived_before=$(counter "$cap" "$capif" rx_packets)
  local start end
  start=$(date +%s.%N)
  if [ "$sender" = tcpreplay ]; then
    local speed=--topspeed
    [ -z "$pps" ] || speed="--pps=$pps"
    ip netns exec "$peer" "${on_sender_cpus[@]}" tcpreplay "$speed" --loop="$loops" -i "$peerif" "$work/frames.pcap" \
      >"$work/send.log" 2>&1
  else
    local rate=()
    [ -z "$pps" ] || rate=(--rate "${pps}pps")
    ip netns exec "$peer" trafgen --dev "$peerif" --conf "$work/frame.cfg" --num "$total" --cpus "$trafgen_forks" \
      --no-sock-mem --notouch-irq "${rate[@]}" >"$work/send.log" 2>&1
  fi
  end=$(date +%s.%N)
  sleep 1
  # The CPU each side spent (a cost that the machine's load shifts far less than the losses).
  local vaned_cpu tcpdump_cpu client_cpu
  vaned_cpu=$(cpu_seconds "$vaned_pid")
  client_cpu=$(cpu_seconds "$probe_pid")
  tcpdump_cpu=$(cpu_seconds "$tcpdump_pid")
  kill -INT "$tcpdump_pid"; wait "$tcpdump_pid" || true
  wait "$probe_pid" || true
  kill "$vaned_pid" 2>/dev/null && wait "$vaned_pid" 2>/dev/null || true
  vaned_pid=

  local sent arrived rate_fps
  # Test frames only: the interfaces also carry the kernel's own few (router solicitations).
  sent=$(( $(counter "$peer" "$peerif" tx_packets) - sent_before ))
  arrived=$(( $(counter "$cap" "$capif" rx_packets) - arrived_before ))
  [ "$sent" -le "$total" ] || sent=$total
  [ "$arrived" -le "$sent" ] || arrived=$sent
  # The sending time: trafgen's longest-running sender (its start-up not counted), else the
  # sender's whole run.
  local busy
  busy=$(awk '/ sec, .* usec on CPU/ { t = $1 + $3 / 1e6; if (t > m) m = t } END { if (m > 0) print m }' "$work/send.log")
  [ -n "$busy" ] || busy=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  rate_fps=$(awk -v n="$sent" -v t="$busy" 'BEGIN { printf "%.0f", n / t }')
  if ! grep -q '^received' "$work/probe.out"; then
    cat "$work/probe.err" >&2 2>/dev/null || true
    echo "run $run: the capture client reported nothing" >&2
    return 1
  fi
  local line vane_got vane_ring vane_kernel td_got td_kernel
  line=$(grep '^received' "$work/probe.out")
  vane_got=$(echo "$line" | awk '{print $2}')
  vane_ring=$(echo "$line" | awk '{print $6}')
  vane_kernel=$(echo "$line" | awk '{print $10}')
  td_got=$(grep -o '^[0-9]* packets captured' "$work/tcpdump.log" | awk '{print $1}')
  td_kernel=$(grep -o '^[0-9]* packets dropped by kernel' "$work/tcpdump.log" | awk '{print $1}')

  echo "run $run: sent $sent ($size bytes each, ~$rate_fps frames/s), arrived $arrived; load $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$board" = 1 ]; then
    local not_stored board_seen board_full
    not_stored=$(echo "$line" | awk '{print $8}')
    board_seen=$(echo "$line" | awk '{print $12}')
    board_full=$(echo "$line" | awk '{print $16}')
    echo "  board (capture buffer): received $vane_got, lost $((arrived - vane_got > 0 ? arrived - vane_got : 0)) (not stored by vaned $not_stored, kernel $vane_kernel, seen by the board $board_seen, buffer full $board_full)"
  else
    echo "  vaned (ring):           received $vane_got, lost $((arrived - vane_got > 0 ? arrived - vane_got : 0)) (ring full $vane_ring, kernel $vane_kernel)"
  fi
  echo "  tcpdump:                captured $td_got, lost $((arrived - td_got > 0 ? arrived - td_got : 0)) (kernel $td_kernel)"
  echo "  CPU seconds:            vaned $vaned_cpu, $([ "$board" = 1 ] && echo board || echo vane_probe) $client_cpu, tcpdump $tcpdump_cpu"
}

echo "sender $sender${sender_cpus:+ on cores $sender_cpus}, capture${capture_cpus:+ on cores $capture_cpus}, $total frames of $size bytes per run${pps:+ at $pps frames/s}"
for run in $(seq "$runs"); do
  run_once "$run"
done
