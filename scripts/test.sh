#!/usr/bin/env bash
# Builds the suite and runs every test: once in a normal build (GCC) and once under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang); then the threaded parts' tests (the
# capture driver and vaned, the board and the rest of capture) under ThreadSanitizer (clang).
# Does all set-up on a fresh Debian 12 machine.
#
# scripts/test.sh [--stages normal,san,tsan] [-- ctest arguments...]
# runs only the stages named; the ctest arguments go to every stage's ctest (a -R given there
# replaces the ThreadSanitizer stage's own). scripts/test-under-load.sh runs it on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=normal,san,tsan
ctest_args=()
while (($#)); do
  case $1 in
    --stages) stages=${2:?--stages needs a list}; shift 2 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: $0 [--stages normal,san,tsan] [-- ctest arguments...]" >&2; exit 2 ;;
  esac
done
stage() { [[ ",$stages," == *",$1,"* ]]; }

bash scripts/setup-debian.sh

source scripts/build-settings.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# die_after_fork=0: tests fork a child that acts as another user, from a process with threads.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/scripts/tsan-suppressions.txt"

if stage normal; then
  configure_normal_build
  cmake --build build -j "$jobs"
  ctest --test-dir build -j "$jobs" --timeout 600 "${ctest_args[@]}"
fi

# The sanitizer build is a debug build (libraries at -O1, test bodies at -O0) made with clang:
# clang compiles it in about half the time GCC takes, and building every file with clang here
# keeps the fuzz build (clang only, fuzz/README.md) compiling, while the normal build above
# keeps GCC's warnings.
if stage san; then
  configure build-san Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DZW_SANITIZE=ON -DZW_BUILD_BENCHMARKS=OFF
  cmake --build build-san -j "$jobs"
  ctest --test-dir build-san -j "$jobs" --timeout 900 "${ctest_args[@]}"
fi

# ThreadSanitizer over the threaded parts only: the driver and vaned (driver_tests starts the
# daemon built here too) and capture (the board, its receive thread, the capture buffer).
if stage tsan; then
  configure build-tsan Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DZW_TSAN=ON -DZW_BUILD_UI=OFF -DZW_BUILD_BENCHMARKS=OFF
  cmake --build build-tsan -j "$jobs" --target driver_tests capture_tests vaned
  ctest --test-dir build-tsan -j "$jobs" --timeout 900 -R '^(driver|capture)_tests\.' "${ctest_args[@]}"
fi
