#!/usr/bin/env bash
# Fails, naming the file, the line and both folders, when a file under <root>/src includes a
# folder that stands above its own in layers.txt (beside this script).
#   layering.sh <root>
set -euo pipefail
root=${1:?usage: layering.sh <root>}
layers=$(cd "$(dirname "$0")" && pwd)/layers.txt
[ -r "$layers" ] || { echo "layering: cannot read $layers" >&2; exit 2; }
cd "$root"
[ -d src ] || { echo "layering: no src/ under $root" >&2; exit 2; }

find src -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort | while read -r f; do
  grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' "$f" || true
done | awk -v layers="$layers" '
  BEGIN {
    n = 0
    while ((getline line < layers) > 0) {
      if (line ~ /^[[:space:]]*(#|$)/) continue
      split(line, parts, /[[:space:]]+sees:[[:space:]]*/)
      name = parts[1]; sub(/[[:space:]]+$/, "", name)
      rank[name] = n++
      if (2 in parts) sees[name] = " " parts[2] " "
      delete parts
    }
    bad = 0
  }
  # The layer of a folder path such as "plugs/database" or "ui/shell" or "hub".
  function layer(path,   a, k) {
    k = split(path, a, "/")
    if (k >= 2 && ((a[1] "/" a[2]) in rank)) return a[1] "/" a[2]
    if (k >= 2 && ((a[1] "/*") in rank)) return a[1] "/*"
    if (a[1] in rank) return a[1]
    return ""
  }
  function folder(path,   a, k) {
    k = split(path, a, "/")
    if (a[1] == "plugs" || a[1] == "ui") return a[1] "/" a[2]
    return a[1]
  }
  {
    # file:line:#include "x/y.h"
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    lineno = rest; sub(/:.*/, "", lineno)
    inc = rest; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    rel = file; sub(/^src\//, "", rel)
    own = (rel ~ /\//) ? folder(rel) : "app"
    target = folder(inc)
    if (own == target) next
    lo = layer(own); lt = layer(target)
    if (lo == "") { printf "%s:%s: %s is not a folder of the layer order\n", file, lineno, own; bad = 1; next }
    if (lt == "") { printf "%s:%s: %s includes %s, which is not a folder of the layer order\n", file, lineno, own, target; bad = 1; next }
    if (lo in sees) {
      ok = index(sees[lo], " " lt " ") > 0
    } else {
      ok = rank[lt] < rank[lo]
    }
    if (!ok) {
      printf "%s:%s: %s includes %s, which stands above it or beside it\n", file, lineno, own, target
      bad = 1
    }
  }
  END { exit bad }
'
