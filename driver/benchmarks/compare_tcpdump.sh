#!/usr/bin/env bash
# Side-by-side capture measurement: vaned (through its ring, drained by vane_probe, or through
# the analyzer's board) and tcpdump capture the same traffic at the same time on one end of a
# veth pair, while a sender on the other end (tcpreplay, or trafgen for full 10 GbE rates) sends
# from a test host. Prints one table row per run: what was sent and at what rate, what reached
# the capture interface, what each side lost (and how much of that the kernel dropped at its
# packet socket), the CPU seconds each side used, and the machine's load; then a summary.
#
#   compare_tcpdump.sh [options] BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]
#
#   --board              capture through the analyzer's board (zx_board_probe: vaned, the board's
#                        receive channel and its capture buffer, sized to hold every frame sent)
#                        instead of vane_probe draining vaned's ring
#   --prefault           with --board: every page of the capture buffer is touched by the probe
#                        as well (the board itself backs the first stretch of the buffer before
#                        the capture starts and the rest while it runs, as the analyzer runs it;
#                        kept to compare with older builds)
#   --start-after S      with --board: the probe gives the buffer to the board and starts the
#                        capture S seconds later (as a Start Capture made a minute after the
#                        program started: the board backs the buffer in the background meanwhile;
#                        the row's "at start" column says how much of it was present). Run it
#                        after the machine sat idle for a while (memory the host took back from
#                        an idle guest comes back slowly on its first write)
#   --fill-cache         before each run, fill the page cache until less than 512 MiB of memory
#                        is free (a file of the free memory's size, read once, as a machine in
#                        use keeps its cache full), so that the capture's memory must first be
#                        reclaimed; the file is removed after the run
#   --sender S           tcpreplay (default) or trafgen
#   --sender-cpus LIST   cores the sender runs on (e.g. 2-5); trafgen runs one sending process
#                        on each of them (default: every core outside --capture-cpus)
#   --capture-cpus LIST  cores vaned, the capture client and tcpdump run on (e.g. 6-7)
#   --pps N              send N frames/s instead of as fast as the sender can (trafgen: each
#                        sending process sends its share at trafgen's own --rate)
#   --runs N             repeat the measurement N times (default 1), a fresh vaned each run
#
#   FRAMES x LOOPS frames are sent per run (tcpreplay loops over a file of FRAMES frames).
#
# A run counts only when the sender sent every frame asked for and, with --pps, at no less than
# 98% of the rate asked for (over the sending time), and when no sending process ran outside the
# sender cores; any other run is marked FAILED with the reason, is left out of the summary, and
# makes the script exit with status 1.
#
# Build first (a release build):
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZW_BUILD_BENCHMARKS=ON
#   ninja -C build-rel vaned vane_probe zx_board_probe
# 10 GbE line rate for full frames (812,743 frames/s of 1,514 bytes), five runs:
#   driver/benchmarks/compare_tcpdump.sh --board --sender trafgen --sender-cpus 0-5 \
#        --capture-cpus 6-7 --pps 812744 --runs 5 build-rel 1500000 1514 1
# As fast as the sender can, ten runs:
#   driver/benchmarks/compare_tcpdump.sh --board --sender trafgen --sender-cpus 2-5 \
#        --capture-cpus 6-7 --runs 10 build-rel 1500000 1514 1
#
# Needs root (network namespaces), tcpdump, and tcpreplay or trafgen (Debian's netsniff-ng; a C
# compiler for trafgen's pinning, see below). Everything it creates is removed on exit.
set -euo pipefail

usage="usage: compare_tcpdump.sh [--board [--prefault|--start-after S]] [--fill-cache] [--sender tcpreplay|trafgen] [--sender-cpus LIST] [--capture-cpus LIST] [--pps N] [--runs N] BUILD_DIR [FRAMES] [FRAME_SIZE] [LOOPS]"
board=0
prefault=
start_after=
fill_cache=0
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
    --start-after) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; start_after=$2; shift 2 ;;
    --fill-cache) fill_cache=1; shift ;;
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
[ -z "$start_after" ] || { [ "$board" = 1 ] && [ -z "$prefault" ]; } || { echo "--start-after goes with --board, without --prefault" >&2; exit 2; }
command -v "$sender" >/dev/null || { echo "$sender is not installed (scripts/setup-debian.sh)" >&2; exit 2; }

source "$(dirname "$0")/trafgen-hosts.sh"
on_capture_cpus=()
[ -z "$capture_cpus" ] || on_capture_cpus=(taskset -c "$capture_cpus")
if [ -z "$sender_cpus" ] && [ "$sender" = trafgen ]; then
  # Every online core the capture does not use.
  sender_cpus=$(comm -23 <(expand_cpus "$(cat /sys/devices/system/cpu/online)" | sort) \
                         <(expand_cpus "${capture_cpus:-}" | sort) | sort -n | paste -sd,)
  [ -n "$sender_cpus" ] || { echo "no core is left for the sender" >&2; exit 2; }
fi
on_sender_cpus=()
[ -z "$sender_cpus" ] || on_sender_cpus=(taskset -c "$sender_cpus")
if [ -n "$sender_cpus" ] && [ -n "$capture_cpus" ] &&
   [ -n "$(comm -12 <(expand_cpus "$sender_cpus" | sort) <(expand_cpus "$capture_cpus" | sort))" ]; then
  echo "the sender and capture cores overlap" >&2; exit 2
fi

# This script's own work (its waits, counters and checks) stays off the capture cores too.
if [ -n "$capture_cpus" ]; then
  others=$(comm -23 <(expand_cpus "$(cat /sys/devices/system/cpu/online)" | sort) \
                    <(expand_cpus "$capture_cpus" | sort) | sort -n | paste -sd,)
  [ -z "$others" ] || taskset -pc "$others" $$ >/dev/null
fi

id=$$
cap=zwccap$id peer=zwcpeer$id capif=zcc$id peerif=zcp$id
work=$(mktemp -d)
vaned_pid=
# The page-cache filler lives on a disk-backed file system (its pages can be reclaimed).
cache_dir=
[ "$fill_cache" = 0 ] || cache_dir=$(mktemp -d /var/tmp/compare-tcpdump-cache.XXXXXX)
cleanup() {
  [ -n "$vaned_pid" ] && kill "$vaned_pid" 2>/dev/null && wait "$vaned_pid" 2>/dev/null || true
  [ -z "$cache_dir" ] || rm -rf "$cache_dir"
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

make_veth_hosts

total=$((frames * loops))
sender_cores=()
if [ "$sender" = tcpreplay ]; then
  "$probe" write-pcap "$work/frames.pcap" "$frames" "$size"
else
  mapfile -t sender_cores < <(expand_cpus "$sender_cpus" | sort -nu)
  [ "${#sender_cores[@]}" -le "$total" ] || { echo "fewer frames than sender cores" >&2; exit 2; }
  # The same test frame as the pcap's.
  prepare_trafgen "$size"
fi

# The capture window: long enough for a slow sender on a busy machine. The board's capture ends
# early, once the sender is done (SIGUSR1); vane_probe's runs its whole window.
seconds=$(( total / 100000 + 8 ))
[ -z "$pps" ] || seconds=$(( total / (pps < 100000 ? pps : 100000) + 8 ))
[ "$board" = 0 ] || seconds=$(( total / 10000 + 30 ))

# User and system seconds a process has used so far.
ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "/proc/$1/stat" 2>/dev/null || echo "?"; }
cpu_since() {
  local now
  now=$(cpu_seconds "$1")
  if [ "$now" = "?" ] || [ "$2" = "?" ]; then echo "?"; else awk -v a="$2" -v b="$now" 'BEGIN { printf "%.2f", b - a }'; fi
}
# The process and all its descendants.
process_tree() {
  local child
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do process_tree "$child"; done
}

# Starts the sender in the background; its processes' ids go to $work/sender.pids.
start_sender() {
  : >"$work/sender.pids"
  if [ "$sender" = tcpreplay ]; then
    local speed=--topspeed
    [ -z "$pps" ] || speed="--pps=$pps"
    ip netns exec "$peer" "${on_sender_cpus[@]}" tcpreplay "$speed" --loop="$loops" -i "$peerif" "$work/frames.pcap" \
      >"$work/send.0.log" 2>&1 &
    echo "$! -" >>"$work/sender.pids"
    return
  fi
  start_trafgen "$total" "$pps"
}

# Waits for the sender; writes to $work/strays the processes seen allowed on other cores than
# their sender core (sampled while they run), nothing when all stayed on theirs.
wait_sender() {
  local pid core p allowed strays="" status=0
  while read -r pid core; do
    while kill -0 "$pid" 2>/dev/null; do
      for p in $(process_tree "$pid"); do
        allowed=$(awk '/^Cpus_allowed_list:/ { print $2 }' "/proc/$p/status" 2>/dev/null) || true
        if [ -n "$allowed" ] && [ "$core" != - ] && [ "$allowed" != "$core" ]; then strays="$strays $p:$allowed"; fi
      done
      [ -n "$strays" ] && break
      sleep 0.1
    done
  done <"$work/sender.pids"
  while read -r pid core; do wait "$pid" || status=$?; done <"$work/sender.pids"
  [ "$status" = 0 ] || strays="$strays (a sender exited with status $status)"
  echo "${strays# }" >"$work/strays"
}

# Fills the page cache: a file as large as the free memory less 512 MiB (its blocks allocated,
# not written: reading them puts zero-filled pages into the cache without disk traffic).
fill_page_cache() {
  local free_kb
  free_kb=$(awk '/^MemFree:/ { print $2 }' /proc/meminfo)
  [ "$free_kb" -gt 1048576 ] || return 0
  fallocate -l $(( (free_kb - 524288) * 1024 )) "$cache_dir/fill"
  cat "$cache_dir/fill" >/dev/null
}

failed_runs=0
uncounted_runs=0
ok_runs=0
board_zero=0
board_not_worse=0
run_once() {
  local run=$1
  rm -f "$work/vane.sock" "$work/probe.out" "$work/probe.err" "$work/tcpdump.log" "$work"/send.*.log
  [ "$fill_cache" = 0 ] || fill_page_cache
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
      "$buffer_mib" $prefault ${start_after:+after=$start_after} >"$work/probe.out" 2>"$work/probe.err" &
  else
    "${on_capture_cpus[@]}" "$probe" capture "$work/vane.sock" "$capif" "$seconds" 32 >"$work/probe.out" &
  fi
  probe_pid=$!
  # Touching every page of a big capture buffer first takes a while; so does a later start.
  for _ in $(seq $(( 1200 + ${start_after:-0} * 20 ))); do grep -q ready "$work/probe.out" 2>/dev/null && break; sleep 0.05; done
  grep -q ready "$work/probe.out" 2>/dev/null || { echo "run $run: the capture client did not get ready" >&2; return 1; }

  ip netns exec "$cap" "${on_capture_cpus[@]}" tcpdump -i "$capif" -n -p -B 32768 -w /dev/null ether proto 0x88b5 \
    2>"$work/tcpdump.log" &
  local tcpdump_pid=$!
  sleep 1

  local sent_before arrived_before
  sent_before=$(counter "$peer" "$peerif" tx_packets)
  arrived_before=$(counter "$cap" "$capif" rx_packets)
  # CPU seconds are counted from here: what a side spent before (the board backs its capture
  # buffer as the capture starts) is no cost of the frames.
  local vaned_cpu0 client_cpu0 tcpdump_cpu0
  vaned_cpu0=$(cpu_seconds "$vaned_pid")
  client_cpu0=$(cpu_seconds "$probe_pid")
  tcpdump_cpu0=$(cpu_seconds "$tcpdump_pid")
  local start end strays
  start=$(date +%s.%N)
  start_sender
  wait_sender
  strays=$(cat "$work/strays")
  end=$(date +%s.%N)
  sleep 1
  # The CPU each side spent (a cost that the machine's load shifts far less than the losses).
  local vaned_cpu tcpdump_cpu client_cpu
  vaned_cpu=$(cpu_since "$vaned_pid" "$vaned_cpu0")
  client_cpu=$(cpu_since "$probe_pid" "$client_cpu0")
  tcpdump_cpu=$(cpu_since "$tcpdump_pid" "$tcpdump_cpu0")
  # A capture client whose window closed before the sending ended missed frames it was not
  # given the time for.
  local window_closed=""
  kill -0 "$probe_pid" 2>/dev/null || window_closed=1
  [ "$board" = 0 ] || kill -USR1 "$probe_pid" 2>/dev/null || true
  kill -INT "$tcpdump_pid"; wait "$tcpdump_pid" || true
  wait "$probe_pid" || true
  kill "$vaned_pid" 2>/dev/null && wait "$vaned_pid" 2>/dev/null || true
  vaned_pid=
  [ "$fill_cache" = 0 ] || rm -f "$cache_dir/fill"

  local sent arrived rate_fps
  # Test frames only: the interfaces also carry the kernel's own few (router solicitations).
  sent=$(( $(counter "$peer" "$peerif" tx_packets) - sent_before ))
  arrived=$(( $(counter "$cap" "$capif" rx_packets) - arrived_before ))
  [ "$sent" -le "$total" ] || sent=$total
  [ "$arrived" -le "$sent" ] || arrived=$sent
  # The sending time: trafgen's longest-running sender (its start-up not counted; its lines
  # start with a carriage return), else the sender's whole run.
  local busy
  busy=$(cat "$work"/send.*.log | tr -d '\r' | awk '/ sec, .* usec on CPU/ { t = $1 + $3 / 1e6; if (t > m) m = t } END { if (m > 0) print m }')
  [ -n "$busy" ] || busy=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  rate_fps=$(awk -v n="$sent" -v t="$busy" 'BEGIN { printf "%.0f", n / t }')
  if ! grep -q '^received' "$work/probe.out"; then
    cat "$work/probe.err" >&2 2>/dev/null || true
    echo "run $run: the capture client reported nothing" >&2
    return 1
  fi
  local line vane_got vane_kernel td_got td_kernel
  line=$(grep '^received' "$work/probe.out")
  vane_got=$(echo "$line" | awk '{print $2}')
  vane_kernel=$(echo "$line" | awk '{print $10}')
  td_got=$(grep -o '^[0-9]* packets\? captured' "$work/tcpdump.log" | awk '{print $1}')
  td_kernel=$(grep -o '^[0-9]* packets\? dropped by kernel' "$work/tcpdump.log" | awk '{print $1}')
  local vane_lost=$(( arrived - vane_got > 0 ? arrived - vane_got : 0 ))
  local td_lost=$(( arrived - td_got > 0 ? arrived - td_got : 0 ))
  # The board accounts for every frame that arrived: stored, or counted as missed (too long,
  # lost on the way, dropped by the kernel) or as turned away by a full buffer. What is left
  # over vanished without a count.
  local uncounted=-
  if [ "$board" = 1 ]; then
    local missed full
    missed=$(echo "$line" | awk '{ for (i = 1; i < NF; ++i) if ($i == "missed") print $(i + 1) }')
    full=$(echo "$line" | awk '{ for (i = 1; i < NF; ++i) if ($i == "full_dropped") print $(i + 1) }')
    uncounted=$(( arrived - vane_got - ${missed:-0} - ${full:-0} ))
    [ "$uncounted" -ge 0 ] || uncounted=0
  fi

  # What makes the run not count.
  local why=""
  [ "$sent" -ge "$total" ] || why="sender sent $sent of $total frames"
  if [ -n "$pps" ] && [ -z "$why" ] && [ "$rate_fps" -lt $(( pps * 98 / 100 )) ]; then
    why="sender reached $rate_fps of $pps frames/s"
  fi
  [ -z "$strays" ] || why="${why:+$why; }sender off its cores: $strays"
  [ -z "$window_closed" ] || why="${why:+$why; }the capture window closed before the sending ended"
  local verdict=ok
  if [ "$uncounted" != - ] && [ "$uncounted" -gt 0 ]; then
    verdict="FAILED: $uncounted frames neither stored nor counted as missed"
    uncounted_runs=$((uncounted_runs + 1))
  fi
  if [ -n "$why" ]; then
    verdict="FAILED: $why"
    failed_runs=$((failed_runs + 1))
  else
    ok_runs=$((ok_runs + 1))
    [ "$vane_lost" -gt 0 ] || board_zero=$((board_zero + 1))
    [ "$vane_lost" -gt "$td_lost" ] || board_not_worse=$((board_not_worse + 1))
  fi
  printf "%3s %9s %9s %9s %9s %9s %9s %9s %9s %7s %7s %7s  %-14s %s\n" "$run" "$sent" "$rate_fps" "$arrived" \
    "$vane_lost" "$vane_kernel" "$uncounted" "$td_lost" "$td_kernel" "$vaned_cpu" "$client_cpu" "$tcpdump_cpu" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$verdict"
  {
    [ -z "$start_after" ] || echo "run $run: capture started ${start_after} s after the buffer was given, $(grep -o '[0-9]*$' <(grep '^backed_at_start_mb' "$work/probe.out") || echo '?') MiB of it present"
    echo "run $run: vaned and capture client: $line"
    echo "run $run: tcpdump: $(tr '\n' ' ' <"$work/tcpdump.log")"
    for log in "$work"/send.*.log; do echo "run $run: sender: $(tail -n 1 "$log")"; done
  } >>"$work/details"
}

client=$([ "$board" = 1 ] && echo board || echo ring)
echo "sender $sender${sender_cpus:+ on cores $sender_cpus}, capture${capture_cpus:+ on cores $capture_cpus}, $total frames of $size bytes per run${pps:+, asked for $pps frames/s}; $(getconf _NPROCESSORS_ONLN) cores"
echo "lost = arrived at the capture interface but not captured; kernel = of those, dropped at the packet socket;"
echo "uncounted (board) = arrived but neither stored nor counted by the board as missed or turned away (must be 0)"
echo "($client: vaned's socket; tcpdump: its own); CPU = user+system seconds from the start of the sending"
echo "to a second after its end; load = 1, 5, 15 min load averages at the end of the run"
[ "$fill_cache" = 0 ] || echo "page cache filled before each run (less than 512 MiB free)"
[ -z "$start_after" ] || echo "the board's capture starts $start_after s after its buffer was given to it"
printf "%3s %9s %9s %9s %9s %9s %9s %9s %9s %7s %7s %7s  %-14s %s\n" run sent "frames/s" arrived "$client" kernel \
  uncounted tcpdump kernel "CPU:vnd" "$client" tcpdump load verdict
printf "%3s %9s %9s %9s %9s %9s %9s %9s %9s %7s %7s %7s  %-14s %s\n" "" "" "" "" lost "" "" lost "" "" "" "" "" ""
for run in $(seq "$runs"); do
  run_once "$run" || failed_runs=$((failed_runs + 1))
done
echo "counted runs $ok_runs of $runs: $client lost nothing in $board_zero, lost no more than tcpdump in $board_not_worse"
[ "$failed_runs" = 0 ] || echo "$failed_runs run(s) FAILED and are not counted"
[ "$uncounted_runs" = 0 ] || echo "$uncounted_runs run(s) had frames that vanished without a count"
echo "details:"
cat "$work/details" 2>/dev/null || true
[ "$failed_runs" = 0 ] && [ "$uncounted_runs" = 0 ]
