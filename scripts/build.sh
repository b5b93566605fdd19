#!/usr/bin/env bash
# Configures and builds one build directory: scripts/build.sh DIR [cmake options...] [-- targets...]
# Without targets it builds everything the configuration enables.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
shift || true
cmake -S . -B "$dir" -G Ninja "${options[@]}"
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$(nproc)" --target "$@"
else
  cmake --build "$dir" -j "$(nproc)"
fi
