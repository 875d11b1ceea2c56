#!/usr/bin/env bash
# Builds the programs and starts the analyzer on the bundled sample packet file.
# Does all set-up on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
# The programs, the capture service, the plug-ins with their check program and the files they
# read beside them; not the tests, benchmarks and fuzz targets. build/ is configured as the test
# command configures it, so either command reuses what the other built.
source scripts/build-settings.sh
configure_normal_build
cmake --build build -j "$(nproc)" --target zw_programs

# The capture service is the one program that holds capture rights, the way packet-capture
# tools do: raw packet sockets, and the adapter settings it switches off while capturing.
if [ -x build/bin/vaned ] && command -v setcap > /dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" setcap cap_net_raw,cap_net_admin+ep build/bin/vaned ||
    echo "Could not give vaned its capture rights; live capture will need root." >&2
fi

# "scripts/run.sh zwlinkbench [tool ...]": the network tools program instead of the analyzer,
# opened on the tools named (ping, pingscan, traceroute, namelookup, namescan, portscan,
# servicescan, finger, whois, throughput; its start-up tool without one).
if [ "${1:-}" = "zwlinkbench" ]; then
  shift
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/zwlinkbench "$@"
  fi
  # No display: run it on a virtual one with its own settings and data in build/run-demo/,
  # open each tool named (a second start hands its tool to the running copy), take a picture.
  demo="$PWD/build/run-demo"
  mkdir -p "$demo/config" "$demo/data" "$demo/run"
  chmod 700 "$demo/run"
  shot="$PWD/zwlinkbench-screenshot.png"
  rm -f "$shot"
  XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_RUNTIME_DIR="$demo/run" ZWL_SHOT="$shot" \
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    first="${1:-}"
    [ $# -gt 0 ] && shift
    build/bin/zwlinkbench $first &
    zwl=$!
    sleep 2
    for tool in "$@"; do build/bin/zwlinkbench "$tool"; sleep 1; done
    sleep 2
    timeout 10 import -window root "$ZWL_SHOT" 2> /dev/null || true
    kill "$zwl" 2> /dev/null || true
    wait "$zwl" 2> /dev/null || true
  ' zwl-run "$@"
  if [ -f "$shot" ]; then
    echo "There is no display here, so zwlinkbench ran on a virtual one (Xvfb)."
    echo "A picture of its screen: $shot"
    exit 0
  fi
  echo "zwlinkbench did not come up on the virtual display." >&2
  exit 1
fi

# "scripts/run.sh tracewise [trace]": the expert trace-analysis program instead of the analyzer,
# on the sample packet file the build writes (or the trace named).
if [ "${1:-}" = "tracewise" ]; then
  shift
  trace="${1:-$PWD/build/bin/SAMPLES/sample.pkt}"
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/tracewise "$trace"
  fi
  # No display: run it on a virtual one with its own settings and data in build/run-demo/, take
  # a picture once the trace is open, then end it.
  demo="$PWD/build/run-demo"
  mkdir -p "$demo/config" "$demo/data" "$demo/cache" "$demo/run"
  chmod 700 "$demo/run"
  shot="$PWD/tracewise-screenshot.png"
  rm -f "$shot"
  XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache" \
  XDG_RUNTIME_DIR="$demo/run" TW_SHOT="$shot" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    build/bin/tracewise "$1" &
    tw=$!
    # The splash stays two seconds; the trace opens after it.
    for _ in $(seq 1 60); do
      kill -0 "$tw" 2> /dev/null || break
      # xwininfo only asks (see the analyzer below); the trace is open once the title names it.
      if xwininfo -name "Tracewise for CableVane and RingVane  - $(basename "$1")" > /dev/null 2>&1; then
        sleep 2
        timeout 10 import -window root "$TW_SHOT" 2> /dev/null || true
        break
      fi
      sleep 0.5
    done
    kill "$tw" 2> /dev/null || true
    wait "$tw" 2> /dev/null || true
  ' tw-run "$trace"
  if [ -f "$shot" ]; then
    echo "There is no display here, so tracewise ran on a virtual one (Xvfb) with the trace open."
    echo "A picture of its screen: $shot"
    exit 0
  fi
  echo "tracewise did not come up on the virtual display." >&2
  exit 1
fi

sample="$PWD/build/bin/SAMPLES/sample.pkt"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/zx "$sample" "$@"
fi

# No display: run the analyzer on a virtual one (Xvfb), take a picture of the screen once the
# sample is open, then end it. This run keeps its settings and data in build/run-demo/, not in
# the user's folders; its settings name the loopback adapter, so that the first start does not
# stop at the adapter question and the sample opens at once.
demo="$PWD/build/run-demo"
mkdir -p "$demo/config/zwgroup" "$demo/data" "$demo/cache" "$demo/run"
chmod 700 "$demo/run"
if [ ! -f "$demo/config/zwgroup/zx.conf" ]; then
  printf '%s\n' 'ZW settings 1' '' '[Software\ZW Group\CableVane\3.5\Adapter]' \
    '"AdapterName"=sz:"lo"' '' 'ZW settings end' > "$demo/config/zwgroup/zx.conf"
fi
shot="$PWD/zx-screenshot.png"
rm -f "$shot"
XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_CACHE_HOME="$demo/cache" \
XDG_RUNTIME_DIR="$demo/run" ZX_SHOT="$shot" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  build/bin/zx "$@" &
  zx=$!
  # Wait for the window with xwininfo, which only asks: import, looking for a window that is
  # not there yet, holds the display, and a program connecting meanwhile fails to start.
  for _ in $(seq 1 120); do
    kill -0 "$zx" 2> /dev/null || break
    if xwininfo -root -tree 2> /dev/null | grep -q "\"CableVane"; then
      sleep 3
      timeout 10 import -window root "$ZX_SHOT" 2> /dev/null || true
      break
    fi
    sleep 0.5
  done
  kill "$zx" 2> /dev/null || true
  wait "$zx" 2> /dev/null || true
' zx-run "$sample" "$@"
if [ -f "$shot" ]; then
  echo "There is no display here, so the analyzer ran on a virtual one (Xvfb) with the sample open."
  echo "A picture of its screen: $shot"
else
  echo "The analyzer's main window did not come up on the virtual display." >&2
  exit 1
fi
