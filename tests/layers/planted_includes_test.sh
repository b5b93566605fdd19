#!/usr/bin/env bash
# Plants one include at a time in a scratch source tree and checks that scripts/check_layers.sh
# refuses exactly the ones that run up, inside the worker's three folders included.
# Usage: tests/layers/planted_includes_test.sh <path of check_layers.sh>
set -uo pipefail
check=${1:?usage: planted_includes_test.sh CHECK_LAYERS_SCRIPT}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# from-file  included path  expected status (0 accepted, 1 refused)
cases=(
  "engine/a.cpp search/b.h 1"
  "engine/a.cpp propagators/b.h 1"
  "propagators/a.cpp search/b.h 1"
  "search/a.cpp propagators/b.h 0"
  "search/a.cpp engine/b.h 0"
  "propagators/a.cpp engine/b.h 0"
  "model/a.cpp engine/b.h 1"
  "translate/a.cpp search/b.h 0"
)
failed=0
for entry in "${cases[@]}"; do
  read -r from path expected <<<"$entry"
  rm -rf "$scratch"/*
  mkdir -p "$scratch"/{base,params,model,engine,propagators,search,translate,master,app}
  printf '#include "%s"\n' "$path" >"$scratch/$from"
  output=$(bash "$check" "$scratch" 2>&1)
  status=$?
  if [[ $status -ne $expected ]]; then
    echo "FAIL: $from including $path exited $status, expected $expected: $output"
    failed=1
  elif [[ $expected -eq 1 && $output != *"$from:1:"*"$path"* ]]; then
    echo "FAIL: $from including $path was refused without naming it: $output"
    failed=1
  fi
done
exit $failed
