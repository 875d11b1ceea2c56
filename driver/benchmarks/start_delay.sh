#!/usr/bin/env bash
# Start delay beside dumpcap: the time from starting a capture to the first frame stored, each
# side with a capture buffer of the same size, for
#   - dumpcap -B SIZE (from its start to its exit after one frame, -c 1);
#   - the analyzer's board (zx_board_probe first-frame: the board opens the adapter through vaned
#     and starts capturing, as Start Capture does after an earlier capture, into a buffer of that
#     size made for it);
#   - the analyzer itself, its first Start Capture after the program started (zx_first_start: a
#     fresh process of the real program each run, the buffer set in its settings, the adapter
#     chosen; from the command, routed as the menu routes it, to the first frame stored), with
#     the time until the whole buffer was made present (the rest of it is backed while the
#     capture runs), the longest the window's event loop went without a turn until then, and the
#     longest a menu took to open by key (Alt+F, pressed every 150 ms, to the menu painted),
#     beside the longest of five openings before the command (the machine's own share);
# each run on the same adapter while it carries a steady stream of frames (a ping every 2 ms, so
# a delay is known to about 2 ms).
#
#   start_delay.sh [--runs N] [--users root,allowed] [--adapters lo,veth,bridge] [--loads idle,busy]
#                  [--busy N] [--buffers KB,KB...] BUILD_DIR
#
# Adapters (each in a network namespace the script makes): lo, the loopback (no speed: the
# kernel ring any link gets); veth, one end of a veth pair (10,000 Mb/s: the ring for 200 ms of
# 10 Gb/s, 239 MiB) with the pings coming from the other end; bridge, a bridge (no speed) whose
# one port is a second veth pair, with the pings coming from that pair's other end. Users: root, or an allowed
# user the script makes (vaned is told to allow it). Loads: idle, or busy with 8 busy loops (N with
# --busy; 40 is five for each of eight cores) on top of whatever else runs. Buffers in KB (default 1024, 65536, 1048576, 2621440: 1 MB, 64 MiB,
# 1 GiB, 2.5 GiB; dumpcap gets -B of the same size in MiB, at least 1). dumpcap runs as root in
# every case (it has no capture rights for other users here). The analyzer runs on Qt's
# offscreen platform.
#
# Prints one row per case: the delays of each side (median and worst of N runs, default 3), the
# program's time to the whole buffer backed (median and worst; runs not backed whole within 30 s
# left out), the window's longest wait in the program's runs (event loop / menu by key / menu by
# key before the command), the worst difference analyzer - dumpcap of a run (board and program),
# whether that stayed within 200 ms, whether the window's longest menu during each start stayed
# within its own longest before the command + 50 ms, and the machine's 1-minute load at the end
# of the case (the script's own busy loops included); then each program run's own line
# (zx_first_start's, with its start-up time and resident memory). Exits with status 1 when a case
# went over or a side stored nothing within 30 s.
#
# Build first: ninja -C BUILD_DIR vaned zx_board_probe zx_first_start. Needs root (namespaces, a
# user) and dumpcap. Everything it makes is removed on exit.
set -euo pipefail

usage="usage: start_delay.sh [--runs N] [--users LIST] [--adapters LIST] [--loads LIST] [--busy N] [--buffers LIST] BUILD_DIR"
runs=3 users=root,allowed adapters=lo,veth,bridge loads=idle,busy buffers=1024,65536,1048576,2621440 busy_loops=8
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; runs=$2; shift 2 ;;
    --users) [[ ${2:-} =~ ^(root|allowed)(,(root|allowed))*$ ]] || { echo "$usage" >&2; exit 2; }; users=$2; shift 2 ;;
    --adapters) [[ ${2:-} =~ ^(lo|veth|bridge)(,(lo|veth|bridge))*$ ]] || { echo "$usage" >&2; exit 2; }; adapters=$2; shift 2 ;;
    --loads) [[ ${2:-} =~ ^(idle|busy)(,(idle|busy))*$ ]] || { echo "$usage" >&2; exit 2; }; loads=$2; shift 2 ;;
    --busy) [[ ${2:-} =~ ^[1-9][0-9]{0,2}$ ]] || { echo "$usage" >&2; exit 2; }; busy_loops=$2; shift 2 ;;
    --buffers) [[ ${2:-} =~ ^[1-9][0-9]{0,6}(,[1-9][0-9]{0,6})*$ ]] || { echo "$usage" >&2; exit 2; }; buffers=$2; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:?$usage}
vaned="$build/bin/vaned"
probe="$build/benchmarks/zx_board_probe"
program="$build/benchmarks/zx_first_start"
[ -x "$vaned" ] && [ -x "$probe" ] && [ -x "$program" ] || { echo "build vaned, zx_board_probe and zx_first_start first" >&2; exit 2; }
command -v dumpcap >/dev/null || { echo "dumpcap is not installed" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 2; }

id=$$
cap=zwsdcap$id peer=zwsdpeer$id capif=zsc$id peerif=zsp$id bridgeif=zsb$id portif=zsbc$id portpeer=zsbp$id
user=zwsd$id
work=$(mktemp -d)
chmod 755 "$work"
vaned_pid= pinger_pid=
busy_pids=()
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}
stop_pinger() {
  [ -z "$pinger_pid" ] || { kill "$pinger_pid" 2>/dev/null || true; wait "$pinger_pid" 2>/dev/null || true; }
  pinger_pid=
}
cleanup() {
  stop_pinger
  stop_busy
  [ -z "$vaned_pid" ] || { kill "$vaned_pid" 2>/dev/null || true; wait "$vaned_pid" 2>/dev/null || true; }
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/veth-pair.sh"
make_veth_pair "$cap" "$peer" "$capif" "$peerif" 10.213.0
ip -n "$cap" link add "$bridgeif" type bridge
ip link add "$portif" netns "$cap" type veth peer name "$portpeer" netns "$peer"
ip -n "$cap" link set "$portif" master "$bridgeif"
ip -n "$cap" addr add 10.214.0.1/24 dev "$bridgeif"
ip -n "$peer" addr add 10.214.0.2/24 dev "$portpeer"
ip -n "$cap" link set "$portif" up
ip -n "$cap" link set "$bridgeif" up
ip -n "$peer" link set "$portpeer" up
useradd --system --no-create-home --shell /usr/sbin/nologin "$user"

ip netns exec "$cap" "$vaned" --socket "$work/vane.sock" --allow-user "$user" 2>"$work/vaned.log" &
vaned_pid=$!
for _ in $(seq 200); do [ -S "$work/vane.sock" ] && break; sleep 0.05; done
[ -S "$work/vane.sock" ] || { echo "vaned did not start" >&2; cat "$work/vaned.log" >&2; exit 1; }

start_pinger() {  # adapter
  case $1 in
    lo) ip netns exec "$cap" ping -q -i 0.002 127.0.0.1 >/dev/null 2>&1 & ;;
    veth) ip netns exec "$peer" ping -q -i 0.002 10.213.0.1 >/dev/null 2>&1 & ;;
    bridge) ip netns exec "$peer" ping -q -i 0.002 10.214.0.1 >/dev/null 2>&1 & ;;
  esac
  pinger_pid=$!
  sleep 0.3
}
interface() {
  case $1 in lo) echo lo ;; veth) echo "$capif" ;; bridge) echo "$bridgeif" ;; esac
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# dumpcap's delay in ms, or "none".
dumpcap_delay() {  # interface buffer_kb
  local t0 t1 mib=$(( ($2 + 1023) / 1024 ))
  rm -f "$work/d.pcapng"
  t0=$(now_ms)
  if timeout 30 ip netns exec "$cap" dumpcap -q -i "$1" -B "$mib" -c 1 -w "$work/d.pcapng" >/dev/null 2>&1; then
    t1=$(now_ms)
    echo $((t1 - t0))
  else
    echo none
  fi
}
as_user() {  # who
  [ "$1" = root ] || echo runuser -u "$user" --
}
# The board's delay in ms, or "none".
board_delay() {  # interface who buffer_kb
  local out
  out=$(ip netns exec "$cap" $(as_user "$2") "$probe" first-frame "$work/vane.sock" "$1" 30 "$3" 2>>"$work/probe.err" || true)
  [[ $out =~ first_frame_ms\ ([0-9]+) ]] && echo "${BASH_REMATCH[1]}" || echo none
}
# The program's first start: "delay_ms all_backed_ms max_gap_ms menu_ms menu_before_ms", or "none" five times.
program_delay() {  # interface who buffer_kb
  local out
  out=$(ip netns exec "$cap" $(as_user "$2") env QT_QPA_PLATFORM=offscreen "$program" "$work/vane.sock" "$1" "$3" 30 \
        2> >(grep -v -e propagateSizeHints -e "does not support grabbing" -e "does not support raise" >>"$work/program.err") || true)
  echo "$2 $3 KB: $out" >>"$work/program.lines"
  [[ $out =~ first_frame_ms\ ([0-9]+).*all_backed_ms\ ([0-9]+|none)\ max_gap_ms\ ([0-9]+).*menu_ms\ ([0-9]+).*menu_before_ms\ ([0-9]+) ]] &&
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[5]}" ||
    echo "none none none none none"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
worst() { printf '%s\n' "$@" | sort -n | tail -1; }
numbers() { printf '%s\n' "$@" | grep -v none || true; }  # values... -> the numeric ones
worst_or_none() {  # values... -> the worst of the numeric ones, or none
  local nums
  nums=$(numbers "$@")
  [ -n "$nums" ] && worst $nums || echo none
}
column() {  # values... -> "median/worst" of the numeric ones, or none
  local nums
  nums=$(numbers "$@")
  [ -n "$nums" ] && echo "$(median $nums)/$(worst $nums)" || echo none
}

failed=0
printf '%-7s %-6s %-5s %-8s %-13s %-13s %-13s %-13s %-13s %-13s %-5s %-6s %s\n' user adapter load buffer_kb "dumpcap" "board" "program" "all backed" "gap/menu/bef" "worst a-d" "<=200" "menu" "load1"
printf '%-7s %-6s %-5s %-8s %-13s %-13s %-13s %-13s %-13s %-13s %-5s %-6s %s\n' "" "" "" "" "ms med/max" "ms med/max" "ms med/max" "ms med/max" "ms max" "board/program" "" "<=bef+50" ""
for load in ${loads//,/ }; do
  if [ "$load" = busy ]; then
    for _ in $(seq "$busy_loops"); do sh -c 'while :; do :; done' & busy_pids+=($!); done
    sleep 2
  fi
  for adapter in ${adapters//,/ }; do
    start_pinger "$adapter"
    ifname=$(interface "$adapter")
    for who in ${users//,/ }; do
      for kb in ${buffers//,/ }; do
        ds=() bs=() ps=() alls=() gaps=() menus=() befores=() worst_board= worst_program=
        ok=yes window=yes
        for _ in $(seq "$runs"); do
          d=$(dumpcap_delay "$ifname" "$kb")
          b=$(board_delay "$ifname" "$who" "$kb")
          read -r p all gap menu before < <(program_delay "$ifname" "$who" "$kb")
          ds+=("$d") bs+=("$b") ps+=("$p") alls+=("$all") gaps+=("$gap") menus+=("$menu") befores+=("$before")
          if [ "$d" = none ] || [ "$b" = none ] || [ "$p" = none ]; then ok=no window=no; continue; fi
          [ "$menu" -le $((before + 50)) ] || window=no
          if [ -z "$worst_board" ] || [ $((b - d)) -gt "$worst_board" ]; then worst_board=$((b - d)); fi
          if [ -z "$worst_program" ] || [ $((p - d)) -gt "$worst_program" ]; then worst_program=$((p - d)); fi
          [ $((b - d)) -le 200 ] && [ $((p - d)) -le 200 ] || ok=no
        done
        [ "$ok" = yes ] || failed=1
        printf '%-7s %-6s %-5s %-8s %-13s %-13s %-13s %-13s %-13s %-13s %-5s %-6s %s\n' "$who" "$adapter" "$load" "$kb" \
          "$(column "${ds[@]}")" "$(column "${bs[@]}")" "$(column "${ps[@]}")" "$(column "${alls[@]}")" \
          "$(worst_or_none "${gaps[@]}")/$(worst_or_none "${menus[@]}")/$(worst_or_none "${befores[@]}")" "${worst_board:-none}/${worst_program:-none}" "$ok" "$window" \
          "$(cut -d' ' -f1 /proc/loadavg)"
      done
    done
    stop_pinger
  done
  stop_busy
done
# The program's own lines (its start-up time and memory among them).
if [ -s "$work/program.lines" ]; then echo "program runs:"; cat "$work/program.lines"; fi
for f in probe program; do
  if [ -s "$work/$f.err" ]; then echo "$f messages:" >&2; sort "$work/$f.err" | uniq -c >&2; fi
done
exit "$failed"
