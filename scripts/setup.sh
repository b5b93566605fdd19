#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages (run as root).
# Skips apt entirely when everything is already there, so repeated runs are quick.
set -euo pipefail
# clang and libclang-rt-14-dev build the fuzz targets (libFuzzer, scripts/fuzz.sh); python3 runs
# the benchmark harness (bench/solve/) and its tests.
packages=(g++ cmake ninja-build pkg-config rapidjson-dev libcli11-dev libbackward-cpp-dev
          libcpuinfo-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev python3
          nodejs)  # the tests check that the script form of a model parses
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
