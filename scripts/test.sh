#!/usr/bin/env bash
# Installs the dependencies, then builds and runs every test twice: in the Release build, and
# in a build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DCORVALA_SANITIZE=OFF -DCORVALA_TESTS=ON -DCORVALA_BENCH=ON
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs"

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DCORVALA_SANITIZE=ON -DCORVALA_TESTS=ON -DCORVALA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs"
