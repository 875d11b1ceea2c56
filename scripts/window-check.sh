#!/usr/bin/env bash
# Opens every window of the analyzer, Tracewise and ZWLinkbench from its menu on a virtual
# 1600x1000 display, as the window tests do offscreen, and checks each: on the screen, no column
# narrower than its widest visible text, controls apart, dialogs closing on Escape. It runs once
# at the normal size, writing every window's picture to <build>/window-check/scale1 and copying
# the pictures the user guides show (docs/*.md) into docs/images, and once at QT_SCALE_FACTOR=2
# (pictures in <build>/window-check/scale2), and prints what each run found.
#   scripts/window-check.sh [build folder]      (default: build)
# Needs the window tests built: cmake --build <build> --target zx_window_tests
#   tracewise_window_tests zwlinkbench_window_tests
# Exits 1 when either run found a problem.
set -uo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
tests=(zx_window_tests tracewise_window_tests zwlinkbench_window_tests)
for t in "${tests[@]}"; do
  [ -x "$build/tests/$t" ] || { echo "$build/tests/$t is not built." >&2; exit 2; }
done
out="$PWD/$build/window-check"
rm -rf "$out"
mkdir -p "$out"

# The display server picks a free display number itself and tells it once it is ready.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$out/display" 2> /dev/null &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null' EXIT
# The number is there once its line has ended (up to 30 s: a busy machine may be slow).
number=""
for _ in $(seq 1 300); do read -r number < "$out/display" && break; number=""; sleep 0.1; done
[ -n "$number" ] || { echo "Xvfb did not start." >&2; exit 2; }
display=":$number"

# run <scale>: every window test on the display; prints the problems found, answers their count.
run() {
  local scale=$1 found=0
  local shots="$out/scale$scale"
  mkdir -p "$shots"
  for t in "${tests[@]}"; do
    local home="$out/home-$scale-$t"
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    # Tracewise's pictures show the sample's path in the status bar: the sample then lies where a
    # user keeps traces (/home/user/traces), in a mount namespace of the test's own, not in the
    # test's temporary folder. Without the rights for that the test keeps its own folder.
    local private=()
    if [ "$t" = tracewise_window_tests ] && unshare --mount --propagation private true 2> /dev/null; then
      private=(unshare --mount --propagation private sh -c \
        'mount -t tmpfs -o mode=755 tracewise-shots /home && mkdir -p /home/user/traces && exec "$@"' sh)
      export ZW_SHOT_TRACES=/home/user/traces
    else
      unset ZW_SHOT_TRACES
    fi
    DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" ZW_WINDOW_SHOTS="$shots" \
      XDG_RUNTIME_DIR="$home/run" "${private[@]}" "$build/tests/$t" > "$out/$t-scale$scale.log" 2>&1
    unset ZW_SHOT_TRACES
    # Each problem is the line after a GoogleTest failure's "Failed".
    local problems
    problems=$(grep -A2 ': Failure$' "$out/$t-scale$scale.log" | grep -v -e ': Failure$' -e '^--$' -e '^Failed$' |
               sed 's/^command [0-9]*: //' | sort -u)
    if [ -n "$problems" ]; then
      echo "$t at scale $scale:"
      echo "$problems" | sed 's/^/  /'
      found=$((found + $(echo "$problems" | wc -l)))
    elif ! grep -q '^\[  PASSED  \]' "$out/$t-scale$scale.log"; then
      echo "$t at scale $scale did not finish: see $out/$t-scale$scale.log"
      found=$((found + 1))
    fi
  done
  echo "scale $scale: $found problem(s); pictures in $shots"
  return $((found > 0))
}

run 1
normal=$?
run 2 || normal=1

# The guides' pictures, as the normal-size run took them.
for picture in $(grep -oh 'images/[A-Za-z0-9_.-]*\.png' docs/*.md | sort -u); do
  name=$(basename "$picture")
  if [ -f "$out/scale1/$name" ]; then
    cp "$out/scale1/$name" "docs/$picture"
  else
    echo "docs/$picture: no window gave this picture." >&2
    normal=1
  fi
done
exit "$normal"
