#!/usr/bin/env bash
# Checks that includes run down the layers only:
#   base < params < model (with reader, writer, presolve) < worker < translate < master < app
# and, inside the worker, engine < propagators < search: the engine reaches the strategies and the
# root pass only through the interfaces and hooks it declares.
# A source file may include from its own layer or a lower one. Prints every include that runs up
# (file, line, the include and both layers) and exits with status 1 if there is any; an include
# that climbs out of its folder with ".." is reported too, since it would hide its layer.
# Usage: scripts/check_layers.sh [source root]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

folders=(base params model engine propagators search translate master app)
present=()
for folder in "${folders[@]}"; do
  [[ -d $folder ]] && present+=("$folder")
done
# Checking an empty tree would pass for the wrong reason.
if [[ ! -d base || ! -d engine ]]; then
  echo "check_layers: $PWD does not look like the source root" >&2
  exit 2
fi

grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' \
    --include='*.h' --include='*.hpp' --include='*.cpp' "${present[@]}" |
  awk '
    BEGIN {
      split("base params model engine propagators search translate master app", names, " ")
      layer["base"] = 1; layer["params"] = 2; layer["model"] = 3
      layer["engine"] = 4; layer["propagators"] = 5; layer["search"] = 6
      layer["translate"] = 7; layer["master"] = 8; layer["app"] = 9
      bad = 0
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      line = rest; sub(/:.*/, "", line)
      text = substr(rest, length(line) + 2)
      path = text; sub(/^[^"<]*["<]/, "", path); sub(/[">].*$/, "", path)
      split(file, fileParts, "/"); split(path, pathParts, "/")
      from = layer[fileParts[1]]
      if (path ~ /(^|\/)\.\.(\/|$)/) {
        printf "%s:%s: %s climbs out of its folder with \"..\"\n", file, line, path
        bad = 1
      } else if ((pathParts[1] in layer) && layer[pathParts[1]] > from) {
        printf "%s:%s: %s (%s layer) includes %s (%s layer)\n", file, line, file,
               names[from], path, names[layer[pathParts[1]]]
        bad = 1
      }
    }
    END { exit bad }
  '
