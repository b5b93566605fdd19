#!/usr/bin/env bash
# Installs the dependencies, builds the solver and runs it on the sample model.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build -DCORVALA_TESTS=OFF -DCORVALA_BENCH=OFF
./build/corvala --model examples/jobshop_3x3.json
