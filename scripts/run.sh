#!/usr/bin/env bash
# Builds the suite and starts the analyzer on the bundled sample packet file.
# Does all set-up on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-debian.sh
mkdir -p build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > build.configure.log 2>&1 ||
  { cat build.configure.log; exit 1; }
cmake --build build -j "$(nproc)"

# The capture service is the one program that holds capture rights, the way packet-capture
# tools do: raw packet sockets, and the adapter settings it switches off while capturing.
if [ -x build/bin/vaned ] && command -v setcap > /dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" setcap cap_net_raw,cap_net_admin+ep build/bin/vaned ||
    echo "Could not give vaned its capture rights; live capture will need root." >&2
fi

if [ ! -x build/bin/zx ]; then
  echo "The analyzer program (zx) is not part of the build yet; the foundation libraries and"
  echo "their tests are built. Run scripts/test.sh to run the tests."
  exit 0
fi
exec build/bin/zx "$@"
