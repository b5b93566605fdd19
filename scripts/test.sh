#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: in the Release build, and
# in a build under AddressSanitizer and UndefinedBehaviorSanitizer; runs the multi-threaded tests
# (labels <area>-threads) once more in a build under ThreadSanitizer, which builds only the test
# files that hold them; then fuzzes each input boundary for a while (scripts/fuzz.sh):
# FUZZ_SECONDS per target, 60 by default and 30 under CI (CI=true), 0 skips it.
#
# The Release build compiles the libraries, the program and the benchmarks as scripts/demo.sh
# does, one translation unit per source file, and builds the header check (target header_check:
# each header compiled alone): a header, or a source outside tests/, that relies on an include
# it does not write fails here. Its test programs, and the libraries and the test programs of the
# sanitizer builds, are unity builds (CORVALA_UNITY_TESTS, CORVALA_UNITY_BUILD: batches of 8
# source files per translation unit), as the fuzz build's libraries are: a batch parses the
# project's headers (and GoogleTest's) once rather than once per file, and the names local to the
# files of one batch must not clash. The sanitizer builds carry line tables only (-g1): enough
# for the file and line of every frame of a report, at a fraction of the compile time of full
# debug information. In the sanitizer builds the randomized suites (the resource and
# interval oracles, the presolve property test, the random agreement tests) run a tenth of their
# instances (CORVALA_SANITIZED_TESTS, tests/test_scale.h): the Release build runs them all, and
# every assertion runs in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DCORVALA_SANITIZE=OFF -DCORVALA_TESTS=ON -DCORVALA_BENCH=ON -DCORVALA_WERROR=ON \
  -DCORVALA_UNITY_BUILD=OFF -DCORVALA_UNITY_TESTS=ON -- all header_check
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs"

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCORVALA_SANITIZE=ON -DCORVALA_TESTS=ON -DCORVALA_BENCH=OFF -DCORVALA_WERROR=ON \
  -DCORVALA_UNITY_BUILD=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs"

bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCORVALA_SANITIZE=OFF -DCORVALA_TSAN=ON -DCORVALA_TESTS=ON -DCORVALA_BENCH=OFF \
  -DCORVALA_UNITY_BUILD=ON
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L threads --no-tests=error --output-on-failure -j "$jobs"

default_fuzz_seconds=60
if [ "${CI:-}" = true ]; then
  default_fuzz_seconds=30
fi
fuzz_seconds=${FUZZ_SECONDS:-$default_fuzz_seconds}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash scripts/fuzz.sh "$fuzz_seconds"
fi
