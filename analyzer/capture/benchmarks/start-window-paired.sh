#!/usr/bin/env bash
# The window during the first Start Capture beside a paired control: the real program's first
# start (zx_first_start, a fresh process each run) as an allowed user of vaned on a veth that
# carries a ping every 2 ms, each run followed by a control run of the same program that leaves
# the command out and measures the same span (zx_first_start --control), with busy loops on top
# of whatever else runs. Prints one line per pair: the longest menu opening by key (Alt+F every
# 150 ms) and the longest event-loop gap with the command and without it, then the number of
# pairs whose menu went over the control's + 50 ms and the median difference.
#
# With --trace, each run (command and control) also records the scheduler's switches (perf sched
# record) and prints, for the window thread from the command (or its moment) on, the time it spent off the CPU while runnable
# (waiting for a core: the host's share) and asleep (waiting for something: its own waits), with
# the longest of each. The environment's callgraph=dwarf,16384 records the user-space stacks
# too (large files: read them with perf script, e.g. --comms zxfs-after).
#
#   start-window-paired.sh [--runs N] [--busy N] [--buffer KB] [--trace [--keep DIR]] [--root] BUILD_DIR
#
# Defaults: 10 pairs, 30 busy loops, a 2.5 GiB buffer (2621440 KB). --root runs the program as
# root instead of the allowed user; --keep keeps each traced run's perf.data in DIR. Build first: ninja -C BUILD_DIR vaned zx_first_start. Needs
# root (namespaces, a user) and, for --trace, perf. Everything it makes is removed on exit.
set -euo pipefail

usage="usage: start-window-paired.sh [--runs N] [--busy N] [--buffer KB] [--trace [--keep DIR]] [--root] BUILD_DIR"
runs=10 busy_loops=30 buffer=2621440 trace=0 as_root=0 keep=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; runs=$2; shift 2 ;;
    --busy) [[ ${2:-} =~ ^[0-9]{1,3}$ ]] || { echo "$usage" >&2; exit 2; }; busy_loops=$2; shift 2 ;;
    --buffer) [[ ${2:-} =~ ^[1-9][0-9]{0,6}$ ]] || { echo "$usage" >&2; exit 2; }; buffer=$2; shift 2 ;;
    --trace) trace=1; shift ;;
    --root) as_root=1; shift ;;
    --keep) [ -d "${2:-}" ] || { echo "$usage" >&2; exit 2; }; keep=$(realpath "$2"); shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=$(realpath "${1:?$usage}")
vaned="$build/bin/vaned"
program="$build/benchmarks/zx_first_start"
[ -x "$vaned" ] && [ -x "$program" ] || { echo "build vaned and zx_first_start first" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 2; }
[ "$trace" = 0 ] || command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 2; }

id=$$
cap=zwpwcap$id peer=zwpwpeer$id capif=zpc$id peerif=zpp$id user=zwpw$id
work=$(mktemp -d)
chmod 755 "$work"
vaned_pid= pinger_pid=
busy_pids=()
cleanup() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$pinger_pid" ] || kill "$pinger_pid" 2>/dev/null || true
  [ -z "$vaned_pid" ] || kill "$vaned_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../../../driver/benchmarks/veth-pair.sh"
make_veth_pair "$cap" "$peer" "$capif" "$peerif" 10.215.0
useradd --system --no-create-home --shell /usr/sbin/nologin "$user"

ip netns exec "$cap" "$vaned" --socket "$work/vane.sock" --allow-user "$user" 2>"$work/vaned.log" &
vaned_pid=$!
for _ in $(seq 200); do [ -S "$work/vane.sock" ] && break; sleep 0.05; done
[ -S "$work/vane.sock" ] || { echo "vaned did not start" >&2; cat "$work/vaned.log" >&2; exit 1; }
ip netns exec "$peer" ping -q -i 0.002 10.215.0.1 >/dev/null 2>&1 &
pinger_pid=$!
for _ in $(seq "$busy_loops"); do sh -c 'while :; do :; done' & busy_pids+=($!); done
sleep 2

who=()
[ "$as_root" = 1 ] || who=(runuser -u "$user" --)
pre=()  # what the run goes through (the recorder of a traced run)
run_program() {  # extra args...
  "${pre[@]}" ip netns exec "$cap" "${who[@]}" env QT_QPA_PLATFORM=offscreen "$program" "$work/vane.sock" "$capif" "$buffer" 30 "$@" \
    2> >(grep -v -e propagateSizeHints -e "does not support" >>"$work/program.err") || true
}
field() {  # name line -> value or none
  [[ $2 =~ (^|\ )$1\ ([0-9]+) ]] && echo "${BASH_REMATCH[2]}" || echo none
}

# The window thread's off-CPU time from the command on (the program names it "zxfs-after" then),
# from perf sched timehist's switches of that thread: each time off the CPU is the gap between a
# switch-out and the next run, of the kind the switch-out says: preempted (runnable all along,
# waiting for a core), or asleep in a futex (a lock, or a semaphore of work handed to other
# threads), in the event loop's poll (idle) or elsewhere; the time between a wake-up and the run
# counts as runnable. Prints the totals and the longest of each kind.
offcpu() {  # perf.data
  perf sched timehist -i "$1" -g --max-stack 8 --state 2>/dev/null | awk '
    $3 ~ /^zxfs-after\[[0-9]+\]$/ {
      t = $1; delay = $5; run = $6; state = $7; chain = ""
      for (i = 8; i <= NF; ++i) chain = chain " " $i
      if (have) {
        off = (t - run / 1000 - last) * 1000
        if (laststate ~ /^R/) { kind = "preempted"; runnable = off }
        else {
          kind = lastchain ~ /futex/ ? "futex" : (lastchain ~ /poll|select/ ? "idle" : "other")
          runnable = delay < off ? delay : off
        }
        asleep = off - runnable
        total[kind] += (kind == "preempted" ? runnable : asleep); wokenwait += (kind == "preempted" ? 0 : runnable)
        if (asleep > longest[kind]) longest[kind] = asleep
        if (runnable > longestrun) longestrun = runnable
      }
      have = 1; last = t; laststate = state; lastchain = chain
    }
    END {
      printf "window thread off-CPU after the command: runnable %.0f ms (preempted %.0f, woken %.0f; longest %.1f), asleep in futex %.0f ms (longest %.1f), idle %.0f ms, other %.0f ms (longest %.1f)\n",
             total["preempted"] + wokenwait, total["preempted"], wokenwait, longestrun, total["futex"], longest["futex"],
             total["idle"], total["other"], longest["other"]
    }'
}

printf 'pair  menu cmd/ctl ms  gap cmd/ctl ms  first_frame ms  span ms  load1\n'
over=0 diffs=()
for i in $(seq "$runs"); do
  [ "$trace" = 0 ] || pre=(perf sched record -q --call-graph "${callgraph:-fp}" -o "$work/sched.data" --)
  line=$(run_program | tail -1)
  pre=()
  span=$(field span_ms "$line")
  if [ "$span" = none ]; then echo "$i: the command run failed: $line"; continue; fi
  [ "$trace" = 0 ] || pre=(perf sched record -q --call-graph "${callgraph:-fp}" -o "$work/control.data" --)
  control=$(run_program --control "$span" | tail -1)
  pre=()
  m=$(field menu_ms "$line") g=$(field max_gap_ms "$line") mc=$(field menu_ms "$control") gc=$(field max_gap_ms "$control")
  printf '%-5s %-16s %-15s %-15s %-8s %s\n' "$i" "$m/$mc" "$g/$gc" "$(field first_frame_ms "$line")" "$span" "$(cut -d' ' -f1 /proc/loadavg)"
  if [ "$mc" != none ]; then
    [ "$m" -le $((mc + 50)) ] || over=$((over + 1))
    diffs+=($((m - mc)))
  fi
  [ "$trace" = 0 ] || echo "      $(offcpu "$work/sched.data")"
  [ "$trace" = 0 ] || echo "      control: $(offcpu "$work/control.data")"
  [ "$trace" = 0 ] || [ -z "$keep" ] || cp "$work/sched.data" "$keep/sched-$i.data"
done
median=$(printf '%s\n' "${diffs[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR+1)/2)] : "none")}')
echo "pairs whose menu went over the control's + 50 ms: $over of ${#diffs[@]}; median difference $median ms"
if [ -s "$work/program.err" ]; then echo "program messages:" >&2; sort "$work/program.err" | uniq -c >&2; fi
