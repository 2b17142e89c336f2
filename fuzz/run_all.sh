#!/usr/bin/env bash
# Builds the fuzz targets with the fuzz preset and runs each of them for
# FUZZ_SECONDS seconds (default 60), all at once, one process per target, each
# on a scratch copy of its seed corpus so that the checkout is never written.
# Exits non-zero when any target found an input that breaks it.
#
# Run from anywhere: bash fuzz/run_all.sh
#   FUZZ_SECONDS    seconds per target (default 60)
#   FUZZ_BUILD_DIR  build directory instead of the preset's build/fuzz
#   FUZZ_WORK_DIR   where the scratch corpora, logs and crash inputs go
#                   (default: a new temporary directory, removed when clean)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=${FUZZ_SECONDS:-60}
targets=(fuzz_quon_line fuzz_velm_record fuzz_dates fuzz_engine_units fuzz_command_line
  fuzz_auxiliary_files fuzz_pipeline)

if [ -n "${FUZZ_BUILD_DIR:-}" ]; then
  build=$FUZZ_BUILD_DIR
  cmake --preset fuzz -B "$build"
  cmake --build "$build"
else
  build=$root/build/fuzz
  cmake --preset fuzz
  cmake --build --preset fuzz
fi

if [ -n "${FUZZ_WORK_DIR:-}" ]; then
  work=$FUZZ_WORK_DIR
  mkdir -p "$work"
  keep_work=1
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/ruzuda-fuzz.XXXXXX")
  keep_work=0
fi

# Long arguments need room beyond libFuzzer's default input length, and the
# pipeline enough records for several pieces of a few each.
max_len_of() {
  case $1 in
    fuzz_command_line | fuzz_pipeline) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

echo "== fuzzing ${#targets[@]} targets for ${seconds}s each in $work"
pids=()
for target in "${targets[@]}"; do
  dir=$work/$target
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -R "fuzz/corpus/$target/." "$dir/corpus/"
  (
    cd "$dir"
    status=0
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len_of "$target")" -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/" corpus >"$dir/log" 2>&1 || status=$?
    echo "$status" >"$dir/status"
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

failed=0
for target in "${targets[@]}"; do
  dir=$work/$target
  status=$(cat "$dir/status" 2>/dev/null || echo missing)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  findings=$(find "$dir/artifacts" -type f | sort)
  if [ "$status" = 0 ] && [ -z "$findings" ]; then
    echo "ok     $target: ${runs:-?} executions"
    continue
  fi
  failed=1
  echo "FAILED $target (exit status $status, ${runs:-?} executions)"
  for input in $findings; do
    echo "  input: $input"
    echo "  reproduce: $build/fuzz/$target $input"
  done
  echo "  what broke:"
  grep -m 8 -E 'property broken|ERROR:|runtime error|SUMMARY|#[0-9]+ 0x' "$dir/log" | sed 's/^/    /' || true
  echo "  last output lines:"
  tail -n 12 "$dir/log" | sed 's/^/    /'
done

if [ "$failed" = 0 ] && [ "$keep_work" = 0 ]; then
  rm -rf "$work"
fi
if [ "$failed" != 0 ]; then
  echo "== fuzzing found problems; inputs and logs are kept in $work"
  exit 1
fi
echo "== fuzzing found nothing"
