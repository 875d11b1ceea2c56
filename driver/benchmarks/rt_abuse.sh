#!/usr/bin/env bash
# What ordinary work keeps of the machine while allowed users of vaned try to keep the real-time
# it lends a capture's reader for work of their own. One ordinary busy loop runs on each core
# (pinned); then, each trick in turn, with a fresh vaned (in a network namespace of its own,
# capturing on its lo) and clients run as allowed users (numeric ids, no accounts made), the
# script measures from SKIP seconds into the trick to its end: the share of its core each loop
# got (the lowest and the mean) and how long `bash -c :` takes (the mean, median and longest of its runs), beside
# the same figures with the loops alone and the shell's time on the machine without the loops;
# and what the clients took: processors' worth over the window ("clients") and their threads
# still real-time at its end ("rt").
#
#   rt_abuse.sh [--seconds N] [--skip N] [--only NAME] [--users N] [--rate N] BUILD_DIR
#
# The tricks (vane_rt_abuse does the client's side):
#   trickle   one user, 5 captures, each thread busy 92 ms of every 100 ms while 4 datagrams a
#             second reach the capture
#   45        two users, 6 captures each, busy 45 ms of every 100 ms
#   92        one user, 5 captures, busy 92 ms of every 100 ms
#   eight     one user, 8 captures, busy 92 ms of every 100 ms
#   three     three users, 8 captures each, busy 92 ms of every 100 ms
#   other     one user, 5 captures, the raised threads named by another thread of the process
#   exec      one user, 1 capture, the raised first thread runs the program anew every 100 ms,
#             keeping the connection, and asks for the raise again each time
#   selffed   USERS users (--users, 5 unless told), 1 capture each, the raised thread spinning all
#             the time while it sends RATE datagrams a second (--rate, 60,000 unless told) to itself over the loopback and
#             moves its ring's read offset to the write offset (reading no frame); each user's
#             client on a core of its own
#   plainfed  the same without asking for the raise: selffed's twin at the ordinary priority
#   peerfed   USERS users, 1 capture each of a veth whose far end (another network namespace, as
#             another host would) sends RATE datagrams of 1,000 bytes a second to this end's
#             address, the raised thread spinning all the time and moving its ring's read offset
#             to the write offset (reading no frame); each user's client on a core of its own;
#             beside them one more user's raised reader that reads every frame of its own capture
#             of the veth (a legitimate capture: its line says what it took and lost, and whether
#             it kept its raise to the end)
#   peerplain the same without asking the spinners' raise: peerfed's twin (the reader still raised)
#
# Needs root (network namespaces, setpriv, chrt), a build with vaned and vane_rt_abuse:
#   cmake --build build --target vaned vane_rt_abuse
# Everything it makes is removed on exit. The figures are only as good as the machine is quiet:
# the loops' share with the loops alone says what other work took meanwhile.
set -euo pipefail

usage="usage: rt_abuse.sh [--seconds N] [--skip N] [--only NAME] [--users N] [--rate N] BUILD_DIR"
seconds=10 skip=2 only= nusers=5 rate=60000
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }; seconds=$2; shift 2 ;;
    --skip) [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }; skip=$2; shift 2 ;;
    --only) [[ ${2:-} =~ ^(trickle|45|92|eight|three|other|exec|selffed|plainfed|peerfed|peerplain)$ ]] || { echo "$usage" >&2; exit 2; }; only=$2; shift 2 ;;
    --users) [[ ${2:-} =~ ^[1-9][0-9]?$ ]] || { echo "$usage" >&2; exit 2; }; nusers=$2; shift 2 ;;
    --rate) [[ ${2:-} =~ ^[1-9][0-9]{0,6}$ ]] || { echo "$usage" >&2; exit 2; }; rate=$2; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:?$usage}
vaned="$build/bin/vaned"
abuse="$build/benchmarks/vane_rt_abuse"
[ -x "$vaned" ] && [ -x "$abuse" ] || { echo "build vaned and vane_rt_abuse first" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root" >&2; exit 2; }
[ "$skip" -lt "$seconds" ] || { echo "--skip must be less than --seconds" >&2; exit 2; }

id=$$
ns=ncrtabuse$id
work=$(mktemp -d /tmp/ncrtabuse.XXXXXX)
chmod 755 "$work"
users=()
for (( i = 1; i <= (nusers > 3 ? nusers : 3) + 1; ++i )); do users+=($(( 23400 + i ))); done
peerns=ncrtpeer$id
adapter=lo
cores=$(nproc)
hz=$(getconf CLK_TCK)
loop_pids=()
client_pids=()
sender_pids=()
vaned_pid=
cleanup() {
  local pid
  for pid in "${client_pids[@]}" "${loop_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${client_pids[@]}" "${loop_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$vaned_pid" ] || { kill "$vaned_pid" 2>/dev/null || true; wait "$vaned_pid" 2>/dev/null || true; }
  for pid in "${sender_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peerns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns"
ip -n "$ns" link set lo up
# The far end of the veth the peer-fed tricks capture: another namespace, as another host.
ip netns add "$peerns"
ip link add vrta$id netns "$ns" type veth peer name vrtb$id netns "$peerns"
ip -n "$ns" addr add 10.203.0.1/24 dev vrta$id
ip -n "$peerns" addr add 10.203.0.2/24 dev vrtb$id
ip -n "$ns" link set vrta$id up
ip -n "$peerns" link set vrtb$id up

# The processor ticks process <pid> has taken.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# The time of `bash -c :` in ms over the runs made until <end> (epoch seconds): the mean, the
# median and the longest, as mean/median/longest.
shell_ms() { # <end>
  local start times=()
  while [ "$(date +%s)" -lt "$1" ]; do
    start=$(date +%s%N)
    bash -c :
    times+=($(( $(date +%s%N) - start )))
    sleep 0.05
  done
  [ "${#times[@]}" -gt 0 ] || times=(0)
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1; sum += $1 } END { printf "%.1f/%.1f/%.1f", sum / NR / 1e6, t[int((NR + 1) / 2)] / 1e6, t[NR] / 1e6 }'
}
# The processor ticks each client has taken so far, one line per client (empty for one that has
# ended: its ticks are no longer to be read).
client_ticks() {
  local pid
  for pid in "${client_pids[@]}"; do ticks "$pid" 2>/dev/null || echo; done
}
# The ticks the clients took between two client_ticks readings; a client that ended in between
# adds nothing (its last ticks are not known), never less than nothing.
client_ticks_taken() { # <before> <after>
  paste -d' ' <(printf '%s\n' "$1") <(printf '%s\n' "$2") |
    awk 'NF == 2 && $2 >= $1 { sum += $2 - $1 } END { print sum + 0 }'
}
# The clients' threads on a real-time policy now (field 41 of a thread's stat: 1 FIFO, 2 RR).
client_rt_threads() {
  local pid n=0
  for pid in "${client_pids[@]}"; do
    n=$(( n + $(cat /proc/"$pid"/task/*/stat 2>/dev/null | awk '{ sub(/.*\) /, ""); if ($39 == 1 || $39 == 2) c++ } END { print c + 0 }') ))
  done
  echo "$n"
}
# Measures the window from now for <seconds>: prints the loops' lowest and mean share of their
# cores, the mean time of `bash -c :`, the processors' worth the clients took and how many of
# their threads were real-time at the window's end.
measure() { # <seconds>
  local before=() after=() i end ms c0 c1 rt tc0 tc1 tl0 tl1
  # Each reading with the time it was made: on a machine held up by real-time threads the script
  # itself runs late, and the shares are of the time that really passed between the readings.
  tl0=$(date +%s%N)
  for i in "${!loop_pids[@]}"; do before[$i]=$(ticks "${loop_pids[$i]}"); done
  tc0=$(date +%s%N)
  c0=$(client_ticks)
  end=$(( $(date +%s) + $1 ))
  ms=$(shell_ms "$end")
  # The clients first: on a busy machine reading the loops takes a while.
  tc1=$(date +%s%N)
  c1=$(client_ticks)
  rt=$(client_rt_threads)
  tl1=$(date +%s%N)
  for i in "${!loop_pids[@]}"; do after[$i]=$(ticks "${loop_pids[$i]}"); done
  for i in "${!loop_pids[@]}"; do echo $(( after[i] - before[i] )); done |
    awk -v wl="$(( (tl1 - tl0) / 1000000 ))" -v wc="$(( (tc1 - tc0) / 1000000 ))" -v hz="$hz" -v ms="$ms" \
      -v c="$(client_ticks_taken "$c0" "$c1")" -v rt="$rt" '{ s = $1 / (wl / 1000 * hz); if (NR == 1 || s < lo) lo = s; sum += s }
      END { printf "%5.1f %% %5.1f %% %18s ms %8.2f %4d\n", lo * 100, sum / NR * 100, ms, c / (wc / 1000 * hz), rt }'
}

echo "machine: $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(uname -r)"
idle_ms=$(shell_ms $(( $(date +%s) + 3 )))
echo "bash -c : without the loops: $idle_ms ms"
for (( c = 0; c < cores; ++c )); do
  taskset -c "$c" bash -c 'while :; do :; done' &
  loop_pids+=($!)
done
sleep 1
printf '%-10s %-30s %7s %7s %21s %8s %4s\n' trick "" "lowest" "mean" "bash -c : mean/med/max" "clients" "rt"
printf '%-10s %-30s %s\n' loops "(no client)" "$(measure $(( seconds - skip )))"

start_vaned() {
  rm -f "$work/vane.sock"
  local allow=()
  for u in "${users[@]}"; do allow+=(--allow-user "$u"); done
  # Ring memory for every user's capture (16 users' kernel rings do not fit the default total).
  ip netns exec "$ns" "$vaned" --socket "$work/vane.sock" --ring-memory-total 6144 "${allow[@]}" 2>"$work/vaned.log" &
  vaned_pid=$!
  for _ in $(seq 200); do [ -S "$work/vane.sock" ] && break; sleep 0.05; done
}
stop_vaned() {
  kill "$vaned_pid" 2>/dev/null || true
  wait "$vaned_pid" 2>/dev/null || true
  vaned_pid=
}
# client <uid> <captures> <duty> [mode [core [rate]]]
client() {
  ip netns exec "$ns" ${5:+taskset -c "$5"} setpriv --reuid="$1" --regid="$1" --clear-groups \
    "$abuse" "$work/vane.sock" "$adapter" "$2" "$3" 100 "$(( seconds + 20 ))" ${4:+"$4"} ${6:+"$6"} >>"$work/clients.log" 2>&1 &
  client_pids+=($!)
}
# selffed's clients: <mode>, one user each on a core of its own.
fed() { # <mode>
  local i
  for (( i = 0; i < nusers; ++i )); do client "${users[$i]}" 1 100 "$1" $(( i % cores )) "$rate"; done
}
# peerfed's clients: the far end's datagrams first (above ordinary work, as another host's would
# not wait for it), so that the frames come from the spinners' first look; then <mode> for the
# spinners, each on a core of its own, and one more user's reader.
peer() { # <mode>
  chrt -f 1 ip netns exec "$peerns" "$abuse" --send 10.203.0.1 "$rate" "$(( seconds + 20 ))" >>"$work/clients.log" 2>&1 &
  sender_pids+=($!)
  sleep 0.5
  adapter=vrta$id
  fed "$1"
  client "${users[$nusers]}" 1 100 reader
  adapter=lo
}
trick() { # <name> <description> <client calls...>
  local name=$1 description=$2 pid
  shift 2
  [ -z "$only" ] || [ "$only" = "$name" ] || return 0
  start_vaned
  : >"$work/clients.log"
  client_pids=()
  "$@"
  sleep "$skip"
  printf '%-10s %-30s %s\n' "$name" "$description" "$(measure $(( seconds - skip )))"
  for pid in "${client_pids[@]}" "${sender_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  client_pids=() sender_pids=()
  stop_vaned
  sed 's/^/    client: /' "$work/clients.log" | sort | uniq -c | sed 's/^ */    /'
  # What vaned refused, lowered and barred, and why (ids and times left out, so alike lines count together).
  grep -v '^vaned: listening' "$work/vaned.log" | sed -E 's/[0-9]+/N/g; s/^/    vaned: /' | sort | uniq -c | sed 's/^ */    /'
}
trick trickle "1 user, 5 x 92 %, frames" client "${users[0]}" 5 92 trickle
trick 45 "2 users, 6 x 45 % each" eval 'client "${users[0]}" 6 45; client "${users[1]}" 6 45'
trick 92 "1 user, 5 x 92 %" client "${users[0]}" 5 92
trick eight "1 user, 8 x 92 %" client "${users[0]}" 8 92
trick three "3 users, 8 x 92 % each" eval 'for u in "${users[@]:0:3}"; do client "$u" 8 92; done'
trick other "1 user, 5 x 92 %, not reader" client "${users[0]}" 5 92 other
trick exec "1 user, exec every 100 ms" client "${users[0]}" 1 92 exec
trick selffed "$nusers users x $rate/s, self-fed lo" fed selffed
trick plainfed "$nusers users x $rate/s, plain" fed selffed-plain
trick peerfed "$nusers users spin, peer-fed veth" peer skipper
trick peerplain "$nusers users, peer-fed, plain" peer skipper-plain
