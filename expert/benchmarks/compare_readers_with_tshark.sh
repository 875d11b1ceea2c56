#!/bin/bash
# Times Tracewise's readers side by side with tshark reading the same files: the read
# benchmark writes a million-frame LANalyzer and Network Monitor trace into a folder, times
# reading them (median of 3), and tshark reads each file (median of 3, "-T fields -e
# frame.number", output discarded). Build the benchmark first (RelWithDebInfo):
#   cmake -S . -B build && ninja -C build bench_expert_read
# Usage: compare_readers_with_tshark.sh [benchmark binary] [frames]
set -euo pipefail

bench=${1:-build/benchmarks/bench_expert_read}
frames=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TW_BENCH_FOLDER=$work

printf '%-18s %12s %14s %12s %14s\n' format "Tracewise s" "frames/s" "tshark s" "frames/s"
for pair in "lanalyzer:lanalyzer.tr1" "netmon:netmon.cap"; do
  name=${pair%%:*}
  file=$work/bench-$frames-${pair#*:}
  ours=$("$bench" --benchmark_filter="BM_Read/${name}/$frames\$" --benchmark_repetitions=3 \
           --benchmark_format=json 2>/dev/null |
         awk -F'[:,]' '/"aggregate_name": "median"/ { median = 1 } median && /"real_time"/ { print $2 / 1000; exit }')
  theirs=()
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    tshark -r "$file" -T fields -e frame.number >/dev/null 2>&1
    end=$(date +%s.%N)
    theirs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  tshark_median=$(printf '%s\n' "${theirs[@]}" | sort -n | sed -n 2p)
  printf '%-18s %12.3f %14.0f %12.3f %14.0f\n' "$name" "$ours" "$(awk -v f="$frames" -v t="$ours" 'BEGIN { print f / t }')" \
    "$tshark_median" "$(awk -v f="$frames" -v t="$tshark_median" 'BEGIN { print f / t }')"
done
