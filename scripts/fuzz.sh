#!/usr/bin/env bash
# Builds the sanitizer tree (clang, ASan+UBSan, libFuzzer) and runs every
# fuzz target of tests/fuzz for a fixed time, several at once, each from a
# scratch copy of its seed corpus. Exits non-zero when a target crashes,
# leaks, stalls or a sanitizer reports.
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [-o OUTDIR] [--no-build] [name...]
# The tree is $VORLEN_SANITIZE_BUILD_DIR (default build-sanitize/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_SANITIZE_BUILD_DIR:-$top/build-sanitize}
seconds=25
jobs=$(nproc)
out=
do_build=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -*) echo "usage: $0 [-t SECONDS] [-j PARALLEL] [-o OUTDIR] [--no-build] [name...]" >&2; exit 2 ;;
    *) names+=("$1"); shift ;;
  esac
done

if [ "$do_build" = 1 ]; then
  "$top/scripts/build-sanitize.sh" --target fuzzers
fi
if [ ${#names[@]} -eq 0 ]; then
  for f in "$top"/tests/fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp); names+=("${n#fuzz_}")
  done
fi
out=${out:-$build/fuzz-runs/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"

run_one() {
  local name=$1 bin=$build/fuzz/fuzz_$1 dir=$out/$1
  mkdir -p "$dir/corpus"
  [ -d "$top/tests/fuzz/corpus/$name" ] && cp -r "$top/tests/fuzz/corpus/$name/." "$dir/corpus/"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$dir/")
  [ -f "$top/tests/fuzz/$name.dict" ] && args+=(-dict="$top/tests/fuzz/$name.dict")
  local lsan=
  [ -f "$top/tests/fuzz/$name.supp" ] && lsan="suppressions=$top/tests/fuzz/$name.supp"
  local rc=0
  LSAN_OPTIONS=$lsan QT_QPA_PLATFORM=offscreen "$bin" "${args[@]}" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

pids=()
for name in "${names[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "fuzz: no target fuzz_$name in $build/fuzz" >&2; exit 2
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
  pids+=($!)
done
wait

failed=0
printf '%-20s %12s %8s %8s  %s\n' target executions seconds corpus result
for name in "${names[@]}"; do
  dir=$out/$name
  rc=$(cat "$dir/rc")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$dir/log" | tail -1)
  units=$(find "$dir/corpus" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc; $(ls "$dir" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | head -1))"
    failed=1
  fi
  printf '%-20s %12s %8s %8s  %s\n' "$name" "${execs:-?}" "${secs:-?}" "$units" "$result"
  if [ "$rc" != 0 ]; then
    grep -m1 -E 'ERROR: |runtime error|fuzz check failed|==ERROR' "$dir/log" | sed 's/^/    /' || true
    echo "    log: $dir/log"
  fi
done
exit $failed
