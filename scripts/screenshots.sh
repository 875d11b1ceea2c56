#!/usr/bin/env bash
# Takes the user guides' pictures (docs/images/) from the built programs on a virtual display:
# the analyzer and Tracewise with the sample open, ZWLinkbench with its Ping tool.
#   scripts/screenshots.sh [build folder]      (default: build)
# Each program runs with its own settings and data in <build>/shots/, never the user's.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
bin="$PWD/$build/bin"
sample="$bin/SAMPLES/sample.pkt"
out="$PWD/docs/images"
for program in zx tracewise zwlinkbench; do
  [ -x "$bin/$program" ] || { echo "$bin/$program is not built." >&2; exit 1; }
done
mkdir -p "$out"

# shoot <picture> <window title> <program> [arguments...]: starts the program on a fresh virtual
# display, waits until a window of that title shows, lets it settle and takes the screen.
shoot() {
  local picture=$1 title=$2
  shift 2
  local home="$PWD/$build/shots/$(basename "$picture" .png)"
  rm -rf "$home"
  mkdir -p "$home/config/zwgroup" "$home/data" "$home/cache" "$home/run"
  chmod 700 "$home/run"
  # The analyzer's settings name the loopback adapter, so that it opens the sample at once.
  printf '%s\n' 'ZW settings 1' '' '[Software\ZW Group\CableVane\3.5\Adapter]' \
    '"AdapterName"=sz:"lo"' '' 'ZW settings end' > "$home/config/zwgroup/zx.conf"
  rm -f "$picture"
  # The display server picks a free display number itself and tells it once it is ready.
  local numberFile="$home/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$numberFile" 2> /dev/null &
  local xvfb=$!
  for _ in $(seq 1 50); do [ -s "$numberFile" ] && break; sleep 0.1; done
  sleep 1
  DISPLAY=":$(cat "$numberFile")" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" SHOT="$picture" TITLE="$title" bash -c '
    "$@" &
    program=$!
    # import holds the display while it looks for the window: give the program time to connect.
    sleep 2
    # import waits for a click when the window is not there yet: each try has a time limit.
    for _ in $(seq 1 80); do
      kill -0 "$program" 2> /dev/null || break
      if timeout 5 import -window "$TITLE" "png:$SHOT" 2> /dev/null; then
        sleep 3
        timeout 10 import -window "$TITLE" "png:$SHOT" 2> /dev/null || true
        break
      fi
      sleep 0.5
    done
    kill "$program" 2> /dev/null || true
    wait "$program" 2> /dev/null || true
  ' shoot "$@"
  kill "$xvfb" 2> /dev/null || true
  wait "$xvfb" 2> /dev/null || true
  if [ -f "$picture" ]; then
    echo "$picture"
  else
    echo "No window \"$title\" came up for $(basename "$picture")." >&2
    return 1
  fi
}

shoot3() { shoot "$@" || shoot "$@" || shoot "$@"; }
shoot3 "$out/zx-main.png" "CableVane - lo" "$bin/zx" "$sample"
shoot3 "$out/tracewise-main.png" "Tracewise for CableVane and RingVane  - sample.pkt" "$bin/tracewise" "$sample"
shoot3 "$out/zwlinkbench-main.png" Ping "$bin/zwlinkbench" ping
