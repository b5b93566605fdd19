#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: in the Release build, and
# in a build under AddressSanitizer and UndefinedBehaviorSanitizer; runs the multi-threaded tests
# (labels <area>-threads) once more in a build under ThreadSanitizer; then fuzzes each input
# boundary for a minute (scripts/fuzz.sh; FUZZ_SECONDS changes the time, 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DCORVALA_SANITIZE=OFF -DCORVALA_TESTS=ON -DCORVALA_BENCH=ON -DCORVALA_WERROR=ON
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs"

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DCORVALA_SANITIZE=ON -DCORVALA_TESTS=ON -DCORVALA_BENCH=OFF -DCORVALA_WERROR=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs"

bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCORVALA_SANITIZE=OFF -DCORVALA_TSAN=ON -DCORVALA_TESTS=ON -DCORVALA_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L threads --no-tests=error --output-on-failure -j "$jobs"

fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
fi
