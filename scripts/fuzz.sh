#!/usr/bin/env bash
# Builds the libFuzzer programs in build-fuzz/ (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs each target for a while: its seeds are fuzz/corpus/<target> and the saved
# findings fuzz/regressions/<target>; what it learns goes to build-fuzz/corpus/<target>, so the
# committed corpus does not grow by itself. A crash, a hang (10 s), more than 2 GB of memory or a
# broken promise stops the target; its input is saved under build-fuzz/findings/<target>/ and
# the script ends with status 1 after running the other targets.
#
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]
# Targets: model_document, solution, command_line, protocol. Extra libFuzzer options go in
# FUZZ_OPTIONS. The targets run side by side, as many at a time as there are cores (FUZZ_JOBS
# changes it); the output of each is shown once all have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(model_document solution command_line protocol)
fi
jobs=${FUZZ_JOBS:-$(nproc)}

fuzz_programs=()
for target in "${targets[@]}"; do fuzz_programs+=("fuzz_$target"); done
# -O1 with line tables: the fuzzers run about as fast as at -O2, and their reports keep file and line.
# The libraries are compiled as unity builds, as in scripts/test.sh.
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCORVALA_FUZZ=ON -DCORVALA_SANITIZE=OFF -DCORVALA_TESTS=OFF -DCORVALA_BENCH=OFF \
  -DCORVALA_UNITY_BUILD=ON \
  -- "${fuzz_programs[@]}"

# Runs one target; its output goes to build-fuzz/logs/<target>.log and its exit status to
# build-fuzz/logs/<target>.status.
fuzz_target() {
  local target=$1 status=0
  # shellcheck disable=SC2086
  "build-fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -dict="fuzz/$target.dict" \
      -artifact_prefix="build-fuzz/findings/$target/" ${FUZZ_OPTIONS:-} \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" "fuzz/regressions/$target" \
      > "build-fuzz/logs/$target.log" 2>&1 || status=$?
  echo "$status" > "build-fuzz/logs/$target.status"
}

mkdir -p build-fuzz/logs
running=0
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
  rm -f "build-fuzz/logs/$target.status"
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "== fuzz/$target for ${seconds} s"
  fuzz_target "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  echo "== fuzz/$target"
  cat "build-fuzz/logs/$target.log"
  if [ "$(cat "build-fuzz/logs/$target.status" 2>/dev/null || echo 1)" != 0 ]; then
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found inputs that break: ${failed[*]}." >&2
  echo "Each is saved under build-fuzz/findings/<target>/; fix the cause, then copy the input" >&2
  echo "to fuzz/regressions/<target>/ so that the regular builds replay it (ctest -L fuzz)." >&2
  exit 1
fi
