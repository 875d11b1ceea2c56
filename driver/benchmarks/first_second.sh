#!/usr/bin/env bash
# First-second loss beside dumpcap: a burst of one second at 10 GbE line rate for full frames
# (812,744 frames of 1,514 bytes, sent by trafgen from the far end of a veth pair) starts with
# the capture, and each side counts what it took of it. With --stall, a low rate instead (2,000
# frames/s for 4 seconds, from one trafgen on core 0 unless --sender-cpus says otherwise) during
# which the capturing process (vaned; dumpcap) is stopped (SIGSTOP) for 2 seconds, half a second
# into the capture (vaned is then still on its first ring on a busy host, or already on the full
# one): what each side's kernel ring holds of those 2 seconds is what it keeps. --size sets the
# frames' size (60 to 1,514 bytes, default 1,514): small frames show what the rings hold by time
# (blocks handed over on their timer), full ones what they hold by bytes. The analyzer's side is its
# board (zx_board_probe capture: vaned, the board's receive channel and a capture buffer, 64 MiB
# unless --buffer says otherwise, backed while the capture runs, as the analyzer backs it; a frame
# the full buffer turns away counts as taken, since the board was handed it), as root and, with
# --users, as an allowed user (one the script makes, whom vaned is told to allow); the burst
# starts the moment the board starts capturing (as Start Capture does, the adapter already
# chosen). With --start-after S the board's capture starts S seconds (decimals allowed) after its
# buffer was made and given to it, as a Start Capture made a while after the program's start or a
# change of the buffer's size (the board makes the buffer present in the background meanwhile).
# dumpcap runs with its default buffer (2 MiB), writing to
# /dev/null; the burst starts the moment dumpcap is started. The two sides take turns, never
# both at once; each run gets a fresh vaned. With --load-ring MIB another program makes a ring of
# that size on the capture cores as the burst starts (a second dumpcap with a buffer of MIB on the
# capture host's idle loopback): the kernel clearing its pages holds up whatever shares those
# cores, the capture's own reading included. With --busy N, N busy loops run throughout (started
# before the first run, on the cores the script may run on), as on a machine loaded by other work:
# a start on a busy machine should take the capture's first frame as soon as on an idle one. The
# sender then runs above ordinary work and the loops keep off its cores, so that they do not
# stretch the burst.
#
#   first_second.sh [--runs N] [--pps N] [--seconds N] [--size BYTES] [--stall] [--buffer MIB]
#                   [--start-after S] [--users root,allowed] [--busy N] [--sender-cpus LIST] [--capture-cpus LIST]
#                   [--load-ring MIB] [--through-stop] [--stall-at-stop] BUILD_DIR
#
# --seconds makes the burst last that long at its rate (default 1, at most 999).
#
# With --through-stop the burst goes on 2 seconds past the capture's end, so that the stop comes in
# the middle of the stream (what arrives after the stop is then no failure): every frame that
# crossed before the stop must still be stored or counted. --stall-at-stop adds a stall of the
# capturing process (vaned; dumpcap) of 0.3 s around the stop (from 0.05 s before the capture is
# due to end). NS_PREFIX (default "v") begins the names of the namespaces the script makes.
#
# Prints one row per run and side: frames sent (those dropped below included), frames that reached
# the capture interface while the side captured (the board's up to the moment it was stopped, as
# the interface counted them then: a stop takes a while on a busy host, and what arrives meanwhile
# is no longer the capture's), frames the kernel dropped below the capture ("below": the veth's own
# count of what the capture end's backlog had no room for; they never reach the interface, so no
# capture can see or count them), frames the side took and lost (arrived - taken: those before its
# capture began included), what the side itself counted as lost (the board's "missed", followed
# in brackets by the frames the driver's ring had no room for and those the kernel dropped from the
# driver's socket ring; dumpcap's "dropped"), the seconds the burst took,
# the machine's load and a verdict; then the worst and the median loss of each side. The board
# accounts for every frame that arrived: stored, turned away by the full buffer, counted as missed,
# or as crossing before its capture took its first frame; a run with frames in none of these says
# so ("FAILED: N frames neither stored nor counted"). A run whose sender did not send every frame,
# or whose burst outlasted the capture (what came after its end is no loss of the capture), is
# marked FAILED with the reason and left out of the summary. Exits with status 1 when a run
# failed or left frames uncounted, or when the board lost more than dumpcap in its worst run (each
# user's board). Before each board's row, vaned's lines for each reader it lowered or user it barred
# in that run, with the reason (the capture's own end included), and the receive thread's minor
# page faults from its first frame to the stop and the most in any one second (the probe's
# "receive_faults" line: its own first writes to the buffer's pages, those nothing made present
# before it), after --start-after also how much of the buffer was present at the start.
#
# Build first: ninja -C BUILD_DIR vaned zx_board_probe. Needs root (namespaces), dumpcap, trafgen
# (netsniff-ng) and a C compiler (trafgen's pinning, as in compare_tcpdump.sh). Everything it
# makes is removed on exit.
set -euo pipefail

usage="usage: first_second.sh [--runs N] [--pps N] [--seconds N] [--size BYTES] [--stall] [--buffer MIB] [--start-after S] [--users LIST] [--busy N] [--sender-cpus LIST] [--capture-cpus LIST] [--load-ring MIB] [--through-stop] [--stall-at-stop] BUILD_DIR"
runs=3 pps= burst_seconds=1 size= sender_cpus= capture_cpus= stall=0 buffer_mib=64 users=root load_ring_mib= busy=0
through_stop=0 stall_at_stop=0 start_after=
cpu_list='^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$'
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; runs=$2; shift 2 ;;
    --pps) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; pps=$2; shift 2 ;;
    --seconds) [[ ${2:-} =~ ^[1-9][0-9]{0,2}$ ]] || { echo "$usage" >&2; exit 2; }; burst_seconds=$2; shift 2 ;;
    --size) [[ ${2:-} =~ ^[0-9]+$ ]] && [ "$2" -ge 60 ] && [ "$2" -le 1514 ] || { echo "$usage" >&2; exit 2; }; size=$2; shift 2 ;;
    --stall) stall=1; shift ;;
    --through-stop) through_stop=1; shift ;;
    --stall-at-stop) stall_at_stop=1; through_stop=1; shift ;;
    --buffer) [[ ${2:-} =~ ^[1-9][0-9]{0,3}$ ]] && [ "$2" -le 4095 ] || { echo "$usage" >&2; exit 2; }; buffer_mib=$2; shift 2 ;;
    --start-after) [[ ${2:-} =~ ^[0-9]{1,3}(\.[0-9]+)?$ ]] && [[ ! ${2:-} =~ ^0+(\.0*)?$ ]] || { echo "$usage" >&2; exit 2; }; start_after=$2; shift 2 ;;
    --users) [[ ${2:-} =~ ^(root|allowed)(,(root|allowed))*$ ]] || { echo "$usage" >&2; exit 2; }; users=$2; shift 2 ;;
    --busy) [[ ${2:-} =~ ^[1-9][0-9]{0,2}$ ]] || { echo "$usage" >&2; exit 2; }; busy=$2; shift 2 ;;
    --sender-cpus) [[ ${2:-} =~ $cpu_list ]] || { echo "$usage" >&2; exit 2; }; sender_cpus=$2; shift 2 ;;
    --capture-cpus) [[ ${2:-} =~ $cpu_list ]] || { echo "$usage" >&2; exit 2; }; capture_cpus=$2; shift 2 ;;
    --load-ring) [[ ${2:-} =~ ^[1-9][0-9]{0,4}$ ]] || { echo "$usage" >&2; exit 2; }; load_ring_mib=$2; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:?$usage}
vaned="$build/bin/vaned"
probe="$build/benchmarks/zx_board_probe"
[ -x "$vaned" ] && [ -x "$probe" ] || { echo "build vaned and zx_board_probe first" >&2; exit 2; }
for tool in dumpcap trafgen cc; do command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }; done
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 2; }

source "$(dirname "$0")/trafgen-hosts.sh"
on_capture_cpus=()
[ -z "$capture_cpus" ] || on_capture_cpus=(taskset -c "$capture_cpus")

id=$$
ns_prefix=${NS_PREFIX:-v}
[[ $ns_prefix =~ ^[a-z]{1,4}$ ]] || { echo "NS_PREFIX: 1-4 small letters" >&2; exit 2; }
cap=${ns_prefix}ndfscap$id peer=${ns_prefix}ndfspeer$id capif=vndfc$id peerif=vndfp$id
work=$(mktemp -d /tmp/vndfs.XXXXXX)
chmod 755 "$work"
user=
vaned_pid=
busy_pids=()
cleanup() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$vaned_pid" ] || { kill "$vaned_pid" 2>/dev/null || true; wait "$vaned_pid" 2>/dev/null || true; }
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  [ -z "$user" ] || userdel "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

make_veth_hosts
if [[ ,$users, == *,allowed,* ]]; then
  user=vndfs$id
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
fi
for ns in "$cap" "$peer"; do ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1; done
[ -z "$load_ring_mib" ] || ip -n "$cap" link set lo up

# The burst (one second at line rate), or with --stall the trickle (4 seconds) and the stall.
# The trickle comes from one trafgen (several would each send their share in bursts).
if [ "$stall" = 1 ]; then
  pps=${pps:-2000} size=${size:-1514} seconds=4 stall_at=0.5 stall_for=2 sender_cpus=${sender_cpus:-0}
else
  pps=${pps:-812744} size=${size:-1514} seconds=$burst_seconds sender_cpus=${sender_cpus:-0-3}
fi
prepare_trafgen "$size"
mapfile -t sender_cores < <(expand_cpus "$sender_cpus" | sort -nu)
# With busy loops the sender runs above ordinary work (real-time, lowest priority) and the loops
# keep off its cores (when any other is left): among them, at nice 0 or -10, it sent a 5-second
# burst in 35-70 seconds.
sender_wrap=()
[ "$busy" = 0 ] || sender_wrap=(chrt -f 1)
# The cores this script may run on (taskset or a cpuset may have narrowed them), less the sender's.
my_cpus=$(taskset -pc $$ | sed 's/.*: //')
loop_cpus=$(comm -23 <(expand_cpus "$my_cpus" | sort) <(printf '%s\n' "${sender_cores[@]}" | sort) | sort -n | paste -sd, -)

total=$(( pps * seconds ))
capture_seconds=$(( seconds + 3 ))
if [ "$through_stop" = 1 ]; then
  capture_seconds=$seconds
  total=$(( pps * (seconds + 2) ))
fi

# With --stall-at-stop: stops the capturing process <pid> 0.3 s around the capture's end, which is
# due <seconds> after now, in the background.
stall_at_stop_side() { # <pid> <seconds>
  [ "$stall_at_stop" = 1 ] || return 0
  ( sleep "$(awk -v s="$2" 'BEGIN { print s - 0.05 }')"; kill -STOP "$1" 2>/dev/null || true; sleep 0.3
    kill -CONT "$1" 2>/dev/null || true ) &
}

# With --stall: stops the capturing process <pid> half a second into the capture for 2 seconds,
# in the background.
stall_side() { # <pid>
  [ "$stall" = 1 ] || return 0
  ( sleep "$stall_at"; kill -STOP "$1" 2>/dev/null || true; sleep "$stall_for"; kill -CONT "$1" 2>/dev/null || true ) &
}

# One trafgen per sender core, each with its share of the frames and of the rate; with
# --load-ring, the other program's ring made on the capture cores at the same moment.
load_pid=
start_burst() {
  : >"$work/sender.pids"
  start_trafgen "$total" "$pps"
  [ -z "$load_ring_mib" ] || {
    ip netns exec "$cap" "${on_capture_cpus[@]}" dumpcap -q -i lo -B "$load_ring_mib" -w /dev/null \
      -a duration:"$capture_seconds" >"$work/load.log" 2>&1 &
    load_pid=$!
  }
}
wait_senders() {
  local pid
  while read -r pid _; do wait "$pid" || true; done <"$work/sender.pids"
}
wait_load() {
  [ -z "$load_pid" ] || { wait "$load_pid" || true; load_pid=; }
}

# What the sender handed to its end of the pair: sent on, or refused by the kernel below the
# capture (the veth counts a frame the receiving end's backlog had no room for as dropped on the
# sending end; it never reaches the capture interface, so no capture can see or count it).
handed_over() { echo $(( $(counter "$peer" "$peerif" tx_packets) + $(counter "$peer" "$peerif" tx_dropped) )); }
dropped_below() { counter "$peer" "$peerif" tx_dropped; }

rows=()
dumpcap_losses=()
declare -A board_losses_of=()
failed_runs=0 uncounted_runs=0
run_side() { # <run> <board|dumpcap> [root|allowed]
  local run=$1 side=$2 who=${3:-root} sent0 arrived0 below0 taken counted line burst_start burst_end arrived_at_end uncounted=0
  local as_user=()
  [ "$who" = root ] || as_user=(runuser -u "$user" --)
  sent0=$(handed_over)
  arrived0=$(counter "$cap" "$capif" rx_packets)
  below0=$(dropped_below)
  if [ "$side" = board ]; then
    rm -f "$work/vane.sock"
    ip netns exec "$cap" "${on_capture_cpus[@]}" "$vaned" --socket "$work/vane.sock" ${user:+--allow-user "$user"} \
      2>"$work/vaned.log" &
    vaned_pid=$!
    for _ in $(seq 100); do [ -S "$work/vane.sock" ] && break; sleep 0.05; done
    rm -f "$work/probe.out"
    ip netns exec "$cap" "${on_capture_cpus[@]}" "${as_user[@]}" "$probe" capture "$work/vane.sock" "$capif" \
      "$capture_seconds" "$buffer_mib" ${start_after:+"after=$start_after"} >"$work/probe.out" 2>"$work/probe.err" &
    local probe_pid=$!
    local wait_until
    wait_until=$(awk -v s="${start_after:-0}" -v now="$(date +%s.%N)" 'BEGIN { print now + s + 6 }')
    until grep -q starting "$work/probe.out" 2>/dev/null; do
      awk -v u="$wait_until" -v now="$(date +%s.%N)" 'BEGIN { exit !(now < u) }' || break
      sleep 0.005
    done
    burst_start=$(date +%s.%N)
    start_burst
    stall_side "$vaned_pid"
    if [ "$stall_at_stop" = 1 ]; then
      # The capture ends <capture_seconds> after the board is ready.
      for _ in $(seq 6000); do grep -q ready "$work/probe.out" 2>/dev/null && break; sleep 0.005; done
      stall_at_stop_side "$vaned_pid" "$capture_seconds"
    fi
    # Frames that arrive after the capture has ended are no loss of it: counted when the board
    # was stopped (the interface's count the probe read then), since the stop itself takes a while.
    wait "$probe_pid" || true
    arrived_at_end=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "rx_at_stop") print $(i + 1) }' "$work/probe.out")
    # Unread (0) or missing: the count now, as for dumpcap.
    [ -n "$arrived_at_end" ] && [ "$arrived_at_end" -ge "$arrived0" ] || arrived_at_end=$(counter "$cap" "$capif" rx_packets)
    wait_senders
    burst_end=$(date +%s.%N)
    wait_load
    kill "$vaned_pid" 2>/dev/null || true
    wait "$vaned_pid" 2>/dev/null || true
    vaned_pid=
    # Each lowering of a raised reader and each bar, with its reason (a capture's own end included).
    grep -E " lowered: | not raised again " "$work/vaned.log" | sed "s/^/    $who: /" || true
    # The receive thread's own first writes to the buffer's pages, and what was present at the start.
    grep -E '^(receive_faults|backed_at_start_mb) ' "$work/probe.out" | paste -sd' ' - | sed "s/^/    $who: /" || true
    line=$(grep '^received' "$work/probe.out" || true)
    [ -n "$line" ] || { cat "$work/probe.err" >&2; echo "run $run: the board reported nothing" >&2; return 1; }
    # Stored, or turned away by the full buffer: either way the board was handed it.
    taken=$(echo "$line" | awk '{ for (i = 1; i < NF; ++i) if ($i == "full_dropped") print $2 + $(i + 1) }')
    # What it missed, and of that what the driver's ring had no room for and what the kernel dropped.
    counted=$(echo "$line" | awk '{ for (i = 1; i < NF; ++i) { if ($i == "missed") m = $(i + 1); if ($i == "not_stored") r = $(i + 1); if ($i == "kernel_lost") k = $(i + 1) } print m "(" r "+" k ")" }')
    # Counted as missed, or as crossing before the capture took its first frame.
    uncounted=$(echo "$line" | awk '{ for (i = 1; i < NF; ++i) { if ($i == "missed") m = $(i + 1); if ($i == "before_start") b = $(i + 1) } print m + b }')
  else
    ip netns exec "$cap" "${on_capture_cpus[@]}" dumpcap -q -i "$capif" -f "ether proto 0x88b5" -w /dev/null \
      -a duration:"$capture_seconds" >"$work/dumpcap.log" 2>&1 &
    local dumpcap_pid=$!
    burst_start=$(date +%s.%N)
    start_burst
    # dumpcap itself, not the ip netns exec that started it (which exec'd into it).
    stall_side "$dumpcap_pid"
    stall_at_stop_side "$dumpcap_pid" "$capture_seconds"
    wait "$dumpcap_pid" || true
    arrived_at_end=$(counter "$cap" "$capif" rx_packets)
    wait_senders
    burst_end=$(date +%s.%N)
    wait_load
    taken=$(grep -o 'Packets captured: [0-9]*' "$work/dumpcap.log" | awk '{print $3}')
    counted=$(grep -o "received/dropped on interface '[^']*': [0-9]*/[0-9]*" "$work/dumpcap.log" | awk -F/ '{print $NF}')
    [ -n "$taken" ] || { cat "$work/dumpcap.log" >&2; echo "run $run: dumpcap reported nothing" >&2; return 1; }
  fi
  local sent arrived lost below
  sent=$(( $(handed_over) - sent0 ))
  arrived=$(( arrived_at_end - arrived0 ))
  lost=$(( arrived - taken > 0 ? arrived - taken : 0 ))
  below=$(( $(dropped_below) - below0 ))
  local why="" verdict=ok
  [ "$sent" -ge "$total" ] || why="sender sent $sent of $total frames"
  local after=$(( $(counter "$cap" "$capif" rx_packets) - arrived_at_end ))
  [ "$after" -le 0 ] || [ "$through_stop" = 1 ] || why="${why:+$why; }$after frames arrived after the capture ended"
  if [ "$side" = board ]; then
    uncounted=$(( lost - uncounted > 0 ? lost - uncounted : 0 ))
    [ "$uncounted" = 0 ] || { verdict="FAILED: $uncounted frames neither stored nor counted"; uncounted_runs=$((uncounted_runs + 1)); }
  fi
  if [ -n "$why" ]; then
    verdict="FAILED: $why"
    failed_runs=$((failed_runs + 1))
  elif [ "$side" = board ]; then
    board_losses_of[$who]+=" $lost"
  else
    dumpcap_losses+=("$lost")
  fi
  [ "$side" = dumpcap ] || side="board/$who"
  printf "%3s %-13s %9s %9s %7s %9s %9s %19s %6.1f  %-16s %s\n" "$run" "$side" "$sent" "$arrived" "$below" "$taken" "$lost" "${counted:--}" \
    "$(awk -v a="$burst_start" -v b="$burst_end" 'BEGIN { print b - a }')" "$(cut -d' ' -f1-3 /proc/loadavg)" "$verdict"
}

stats() { # <numbers...>: worst and median
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "worst %d, median %d", a[NR], a[int((NR + 1) / 2)] }'
}

echo "a burst of $total frames of $size bytes at $pps frames/s from ${#sender_cores[@]} trafgen(s) on cores $sender_cpus, starting with the capture${capture_cpus:+ (capture on cores $capture_cpus)}; board buffer $buffer_mib MiB${start_after:+, the board capturing from $start_after s after its buffer was given}"
[ "$stall" = 0 ] || echo "the capturing process (vaned; dumpcap) stopped for $stall_for s, $stall_at s into the capture"
[ -z "$load_ring_mib" ] || echo "another program makes a ring of $load_ring_mib MiB on the capture cores as the burst starts"
if [ "$busy" -gt 0 ]; then
  echo "$busy busy loops run throughout${loop_cpus:+ on cores $loop_cpus}"
  for _ in $(seq "$busy"); do taskset -c "${loop_cpus:-$my_cpus}" yes >/dev/null & busy_pids+=($!); done
  sleep 5
fi
printf "%3s %-13s %9s %9s %7s %9s %9s %19s %6s  %-16s %s\n" run side sent arrived below taken lost "counted" burst load verdict
for run in $(seq "$runs"); do
  for who in ${users//,/ }; do run_side "$run" board "$who"; done
  run_side "$run" dumpcap
done
status=0
if [ "$failed_runs" != 0 ]; then
  echo "$failed_runs run(s) FAILED and are not counted"
  status=1
fi
[ "$uncounted_runs" = 0 ] || { echo "$uncounted_runs board run(s) with frames neither stored nor counted"; status=1; }
worst_dumpcap=$(printf '%s\n' ${dumpcap_losses[@]+"${dumpcap_losses[@]}"} | sort -n | tail -1)
for who in ${users//,/ }; do
  [ -n "${board_losses_of[$who]:-}" ] || continue
  echo "board/$who: $(stats ${board_losses_of[$who]})"
  worst_board=$(printf '%s\n' ${board_losses_of[$who]} | sort -n | tail -1)
  [ -z "$worst_dumpcap" ] || [ "$worst_board" -le "$worst_dumpcap" ] || status=1
done
[ -z "$worst_dumpcap" ] || echo "dumpcap: $(stats "${dumpcap_losses[@]}")"
exit "$status"
