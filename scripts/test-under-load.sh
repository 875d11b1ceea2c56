#!/usr/bin/env bash
# Runs the tests the way a busy shared machine runs them: pinned to a few cores while busy loops
# keep the other cores (and, if asked, the same ones) full, optionally at a lower priority. Every
# test must pass so; a test that does not asserts a timing the host decides.
#
# scripts/test-under-load.sh [options] [-- scripts/test.sh arguments]
#   --test-cpus LIST     cores the tests (and the builds test.sh makes) run on (default 0,1)
#   --loop-cpus LIST     cores the busy loops run on (default: every other core of the machine)
#   --loops N            busy loops spread over --loop-cpus (default 4 per core: 24 on 8 cores)
#   --loops-on-test-cpus N  busy loops on the tests' own cores besides (default 0)
#   --nice N             run the tests at nice N (the loops stay at 0)
#   --command CMD ...    run CMD (the rest of the line) instead of scripts/test.sh
# Examples:
#   scripts/test-under-load.sh                                # the whole of scripts/test.sh
#   scripts/test-under-load.sh --nice 10 -- --stages tsan
#   scripts/test-under-load.sh -- --stages normal -- -R '^capture_tests\.' --repeat until-fail:50
#   scripts/test-under-load.sh --command build/tests/capture_tests --gtest_repeat=200
# The loops end with the script, however it ends (Ctrl+C included).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '5,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

# "0-2,5" -> "0 1 2 5"
expand_cpus() {
  local part out=()
  IFS=, read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
      out+=($(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"))
    elif [[ $part =~ ^[0-9]+$ ]]; then
      out+=("$part")
    else
      echo "not a list of cores: $1" >&2; exit 2
    fi
  done
  echo "${out[@]}"
}

test_cpus=0,1
loop_cpus=
loops=
own_loops=0
niceness=
command=()
while (($#)); do
  case $1 in
    --test-cpus) test_cpus=${2:?}; shift 2 ;;
    --loop-cpus) loop_cpus=${2:?}; shift 2 ;;
    --loops) loops=${2:?}; shift 2 ;;
    --loops-on-test-cpus) own_loops=${2:?}; shift 2 ;;
    --nice) niceness=${2:?}; shift 2 ;;
    --command) shift; command=("$@"); break ;;
    --) shift; command=(scripts/test.sh "$@"); break ;;
    -h|--help) usage ;;
    *) echo "unknown option: $1" >&2; usage ;;
  esac
done
((${#command[@]})) || command=(scripts/test.sh)

read -ra tests_on <<< "$(expand_cpus "$test_cpus")"
if [[ -z $loop_cpus ]]; then
  others=()
  for ((c = 0; c < $(nproc --all); ++c)); do
    [[ " ${tests_on[*]} " == *" $c "* ]] || others+=("$c")
  done
  loop_cpus=$(IFS=,; echo "${others[*]}")
fi
read -ra loops_on <<< "$(expand_cpus "${loop_cpus:-}")"
[[ -n $loops ]] || loops=$((4 * ${#loops_on[@]}))
((loops == 0 || ${#loops_on[@]} > 0)) || { echo "no cores left for the loops" >&2; exit 2; }

pids=()
stop_loops() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
  pids=()
}
trap stop_loops EXIT
trap 'stop_loops; exit 130' INT
trap 'stop_loops; exit 143' TERM
trap 'stop_loops; exit 129' HUP

busy_loop() { # <cpu>
  taskset -c "$1" sh -c 'while :; do :; done' &
  pids+=($!)
}
for ((i = 0; i < loops; ++i)); do busy_loop "${loops_on[i % ${#loops_on[@]}]}"; done
for ((i = 0; i < own_loops; ++i)); do busy_loop "${tests_on[i % ${#tests_on[@]}]}"; done

echo "test-under-load: tests on cores $test_cpus${niceness:+ at nice $niceness}; $loops busy loops on" \
  "${loop_cpus:-no core}, $own_loops on the tests' cores; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
run=(taskset -c "$test_cpus")
[[ -n $niceness ]] && run+=(nice -n "$niceness")
status=0
"${run[@]}" "${command[@]}" || status=$?
echo "test-under-load: ended with status $status; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
exit "$status"
