#!/bin/bash
# Times Tracewise's reading and decoding of a million mixed frames side by side with
# "tshark -q -z conv,tcp" on the same frames.
#
# The decode benchmark writes its generated frames as a pcap file (for tshark); editcap turns
# that into a Sniffer trace, which the benchmark reads and decodes with ReadTraceFile. Build
# the benchmark first (RelWithDebInfo, not sanitized):
#   cmake -S . -B build && ninja -C build bench_expert_decode
# Usage: compare_with_tshark.sh [benchmark binary] [frames]
set -euo pipefail

bench=${1:-build/benchmarks/bench_expert_decode}
frames=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export TW_BENCH_FRAMES=$frames
TW_BENCH_WRITE_PCAP=$work/mixed.pcap "$bench" --benchmark_filter=WritePcap >/dev/null
editcap -F ngsniffer "$work/mixed.pcap" "$work/mixed.enc"

ours=$(TW_BENCH_TRACE=$work/mixed.enc "$bench" --benchmark_filter=ReadAndDecodeTrace \
         --benchmark_repetitions=3 --benchmark_format=json 2>/dev/null |
       awk -F'[:,]' '/"aggregate_name": "median"/ { median = 1 } median && /"real_time"/ { print $2 / 1000; exit }')

theirs=()
for _ in 1 2 3; do
  start=$(date +%s.%N)
  tshark -q -z conv,tcp -r "$work/mixed.pcap" >/dev/null 2>&1
  end=$(date +%s.%N)
  theirs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
done
tshark_median=$(printf '%s\n' "${theirs[@]}" | sort -n | sed -n 2p)

printf 'frames:                              %d\n' "$frames"
printf 'Tracewise read + decode (median):    %.2f s\n' "$ours"
printf 'tshark -q -z conv,tcp (median of 3): %.2f s\n' "$tshark_median"
printf 'ratio (tshark / Tracewise):          %.1f\n' "$(awk -v a="$tshark_median" -v b="$ours" 'BEGIN { print a / b }')"
