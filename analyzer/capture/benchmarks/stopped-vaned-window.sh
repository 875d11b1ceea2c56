#!/usr/bin/env bash
# How the analyzer's window answers while its capture service is stopped (kill -STOP): the real
# zx, run as an allowed user (not root) against a vaned run by root, on a virtual display with
# openbox; a veth pair between two network namespaces, a ping from the far end as traffic. It
# prints, for each moment, how long the File menu took to open after its key (Alt+F; Alt+C is
# the capture window's own Start Capture button), and
# keeps a picture of the screen at each step:
#   - idle, vaned running (the baseline);
#   - Start Capture under a stopped vaned, until the message comes;
#   - a running capture whose vaned is stopped, until the message comes.
# Usage (root): stopped-vaned-window.sh [build folder] [display number] [tag]
#   tag (default "resp") names the namespaces, the veths, the user and the folder it makes,
#   all taken away at the end. Needs Xvfb, openbox, xdotool, ImageMagick's import and bc.
set -uo pipefail
cd "$(dirname "$0")/../../.."

build=${1:-build}
display=":${2:-99}"
tag=${3:-resp}
for tool in Xvfb openbox xdotool import bc setpriv; do
  command -v "$tool" > /dev/null || { echo "$tool is missing" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "run as root (namespaces, a user, vaned)" >&2; exit 2; }
zx="$PWD/$build/bin/zx"
vaned="$PWD/$build/bin/vaned"
[ -x "$zx" ] && [ -x "$vaned" ] || { echo "build zx and vaned first" >&2; exit 2; }

work=/tmp/$tag-stopped-vaned
user=${tag}cap
capns=${tag}capns peerns=${tag}peerns capif=${tag}c0 peerif=${tag}p0
pids=()
made_user=0
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2> /dev/null; kill "$p" 2> /dev/null; done
  wait 2> /dev/null
  ip netns del "$capns" 2> /dev/null
  ip netns del "$peerns" 2> /dev/null
  [ "$made_user" -eq 1 ] && userdel "$user" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work/run" "$work/home/run" "$work/shots"
chmod 755 "$work" "$work/run"
if ! id "$user" > /dev/null 2>&1; then
  useradd -M -d "$work/home" -s /usr/sbin/nologin "$user" && made_user=1
fi
chown -R "$user": "$work/home"
chmod 700 "$work/home/run"

ip netns add "$capns" && ip netns add "$peerns" || exit 2
ip link add "$capif" netns "$capns" type veth peer name "$peerif" netns "$peerns"
ip -n "$capns" addr add 10.199.0.1/24 dev "$capif"
ip -n "$peerns" addr add 10.199.0.2/24 dev "$peerif"
ip -n "$capns" link set "$capif" up
ip -n "$capns" link set lo up
ip -n "$peerns" link set "$peerif" up

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 & pids+=($!)
sleep 1
DISPLAY=$display openbox > /dev/null 2>&1 & pids+=($!)
ip netns exec "$capns" "$vaned" --socket "$work/run/vane.sock" --allow-user "$user" > "$work/vaned.log" 2>&1 &
vaned_pid=$!
pids+=($vaned_pid)
ip netns exec "$peerns" ping -q -i 0.05 10.199.0.1 > /dev/null 2>&1 & pids+=($!)
sleep 1

export DISPLAY=$display
ip netns exec "$capns" setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="$work/home" DISPLAY="$display" VANE_SOCKET="$work/run/vane.sock" XDG_RUNTIME_DIR="$work/home/run" \
  PATH=/usr/bin:/bin QT_QPA_PLATFORM=xcb "$zx" > "$work/zx.log" 2>&1 & pids+=($!)

main_window() { xdotool search --name '^CableVane - ' 2> /dev/null | head -1; }
for _ in $(seq 1 100); do [ -n "$(xdotool search --name 'Select Adapter' 2> /dev/null)" ] && break; sleep 0.1; done
# The first start asks for the adapter: the second in the list (after lo).
xdotool key Down; sleep 0.3; xdotool key Return
for _ in $(seq 1 100); do [ -n "$(main_window)" ] && break; sleep 0.1; done
W=$(main_window)
[ -n "$W" ] || { echo "the analyzer's window did not come" >&2; exit 1; }

visible() { xdotool search --onlyvisible --class zx 2> /dev/null | sort | tr '\n' ' '; }
# Seconds until the File menu is on the screen after its key ("none" after 3 s); closes it.
menu() {
  local before after start now
  before=$(visible)
  start=$(date +%s.%N)
  xdotool key --window "$W" alt+f
  while :; do
    now=$(date +%s.%N)
    after=$(visible)
    if [ "$after" != "$before" ]; then printf '%.3f' "$(echo "$now - $start" | bc)"; break; fi
    if (( $(echo "$now - $start > 3" | bc) )); then printf 'none'; break; fi
    sleep 0.005
  done
  xdotool key Escape
  for _ in $(seq 1 100); do [ "$(visible)" = "$before" ] && break; sleep 0.02; done
}
# Seconds after $t0 until the program's message box is on the screen (at most $1 seconds).
wait_message() {
  local end=$(( $(date +%s) + $1 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    if [ -n "$(xdotool search --onlyvisible --name '^CableVane$' 2> /dev/null)" ]; then
      printf '  message on the screen at t+%.2fs\n' "$(echo "$(date +%s.%N) - $t0" | bc)"
      return
    fi
    sleep 0.05
  done
  echo "  no message within $1 s"
}
shot() { import -window root "$work/shots/$1.png"; cp "$work/shots/$1.png" "/tmp/$tag-$1.png"; }
# Menu times every quarter second for $1 seconds after $t0, with the window's title.
watch() {
  local end=$(( $(date +%s) + $1 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    printf '  t+%5.2fs  menu %s s  %s\n' "$(echo "$(date +%s.%N) - $t0" | bc)" "$(menu)" "$(xdotool getwindowname "$W")"
    sleep 0.25
  done
}

echo "idle, vaned running:"
t0=$(date +%s.%N); watch 2

echo "Start Capture (Ctrl+Y) with vaned stopped:"
kill -STOP "$vaned_pid"
t0=$(date +%s.%N)
xdotool key --window "$W" ctrl+y
watch 4
wait_message 20
sleep 0.5
shot start-stopped
xdotool key Return  # the message
kill -CONT "$vaned_pid"
sleep 1

echo "a running capture whose vaned is stopped at t+0:"
xdotool key --window "$W" ctrl+y
# The buffer holds the first capture's packets: Start Capture asks whether to save them.
sleep 0.5
if [ -n "$(xdotool search --onlyvisible --name '^CableVane$' 2> /dev/null)" ]; then xdotool key alt+d; fi
sleep 2
shot capturing
kill -STOP "$vaned_pid"
t0=$(date +%s.%N)
watch 4
wait_message 20
sleep 0.5
shot capture-stopped
xdotool key Return
kill -CONT "$vaned_pid"
echo "pictures: /tmp/$tag-*.png"
