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

if [ ! -x build/bin/zx ]; then
  echo "The analyzer program (zx) is not part of the build yet; the foundation libraries and"
  echo "their tests are built. Run scripts/test.sh to run the tests."
  exit 0
fi
exec build/bin/zx "$@"
