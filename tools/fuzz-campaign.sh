#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a given time from its committed corpus, as many
# at once as the machine has cores, and stops at the first failure with its reproducer. With
# --merge, a clean campaign then adds the small inputs that reached new code to the committed
# corpus (fuzz/corpus/TARGET), for the short replay in ./test.sh.
#
#   tools/fuzz-campaign.sh [--time SECONDS] [--jobs N] [--merge] [TARGET...]
#
# Time per target 600 s, jobs the number of cores; targets: container textfile tokenizer legacy.
# Each target's work (new inputs, log, reproducers) stays in build/fuzz/campaign/TARGET.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=600
jobs=$(nproc)
merge=false
targets=()
# Inputs larger than this stay out of the committed corpus, so that its replay stays short.
max_merged_bytes=4096

usage() {
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --time) seconds=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --merge) merge=true; shift ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(container textfile tokenizer legacy)
for target in "${targets[@]}"; do
  [ -d "fuzz/corpus/$target" ] || { echo "fuzz-campaign: no target \"$target\"" >&2; exit 2; }
done

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$jobs" >/dev/null || exit 1
bin=build/fuzz/fuzz
work=build/fuzz/campaign

declare -A running=()  # pid -> target
failed=""

stop_all() {
  local pid
  for pid in "${!running[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${!running[@]}"; do wait "$pid" 2>/dev/null; done
}
trap 'stop_all; exit 130' INT TERM

start() {
  local target=$1 dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir/corpus" "$dir/artifacts"
  echo "$(date +%T) $target: ${seconds} s"
  # A single input that takes a minute is a finding too: the campaign would hide it otherwise.
  "$bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" "fuzz/corpus/$target" >"$dir/log" 2>&1 &
  running[$!]=$target
}

# Waits for one target to end; a failure ends the campaign.
reap() {
  local pid code target
  wait -n -p pid "${!running[@]}"
  code=$?
  target=${running[$pid]}
  unset "running[$pid]"
  local runs rate
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target/log" | grep -o '[0-9]*$')
  rate=$(grep -o 'exec/s: [0-9]*' "$work/$target/log" | tail -1 | grep -o '[0-9]*$')
  if [ $code -ne 0 ]; then
    failed=$target
    echo "$(date +%T) $target FAILED (exit $code) after ${runs:-?} runs; log: $work/$target/log"
    ls "$work/$target/artifacts/"* 2>/dev/null | sed 's/^/  reproducer: /'
    echo "  replay: $bin/${target}_fuzzer REPRODUCER"
    return
  fi
  echo "$(date +%T) $target clean: ${runs:-?} runs, ${rate:-?} runs/s, $(ls "$work/$target/corpus" | wc -l) new inputs"
}

for target in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ] && [ -z "$failed" ]; do reap; done
  [ -n "$failed" ] && break
  start "$target"
done
while [ ${#running[@]} -gt 0 ] && [ -z "$failed" ]; do reap; done
if [ -n "$failed" ]; then
  stop_all
  echo "fuzz-campaign: $failed failed; keep its reproducer in fuzz/corpus/$failed once it is mended"
  exit 1
fi
echo "fuzz-campaign: all ${#targets[@]} targets clean, ${seconds} s each"

$merge || exit 0
for target in "${targets[@]}"; do
  small=$work/$target/small
  rm -rf "$small" && mkdir -p "$small"
  find "$work/$target/corpus" -type f -size -$((max_merged_bytes + 1))c -exec cp {} "$small" \;
  before=$(ls "fuzz/corpus/$target" | wc -l)
  # New code only: edges the corpus never reached, not new hit counts of known ones.
  "$bin/${target}_fuzzer" -merge=1 -use_counters=0 "fuzz/corpus/$target" "$small" >"$work/$target/merge.log" 2>&1 || {
    echo "fuzz-campaign: merging $target failed, see $work/$target/merge.log" >&2
    exit 1
  }
  echo "$target: $(($(ls "fuzz/corpus/$target" | wc -l) - before)) inputs added to fuzz/corpus/$target"
done
