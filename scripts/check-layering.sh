#!/usr/bin/env bash
# Checks that every engine folder under src/ includes only itself and the folders below it: those
# its library links (the KIV_DEPS_<folder> lines of CMakeLists.txt) and, through them, theirs.
# So no lower layer reaches a higher one. The module (shell/) and the command-line tool (cli/)
# sit on top and may include any folder; nothing may include them.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A deps below
while read -r folder list; do deps[$folder]=$list; done \
  < <(sed -nE 's/^set\(KIV_DEPS_([a-z]+)( ([^)]*))?\)/\1 \3/p' "$root/CMakeLists.txt")
closure() {  # prints the folders reachable from $1 through its links
  local seen=" " todo=(${deps[$1]}) d
  while [ ${#todo[@]} -gt 0 ]; do
    d=${todo[0]}; todo=("${todo[@]:1}")
    [[ $seen == *" $d "* ]] && continue
    seen+="$d "; todo+=(${deps[$d]})
  done
  echo "$seen"
}
status=0
for folder in "${!deps[@]}"; do
  allowed=" $folder$(closure "$folder")"
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_0-9]+)\/.*/\1/' <<<"$text")
    if [[ $allowed != *" $target "* ]]; then
      echo "$file:$line: $folder/ may not include $target/ ($text)"
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_0-9]+/' "$root/src/$folder" | sed "s#^$root/##" || true)
done
[ $status = 0 ] && echo "layering: every include points down"
exit $status
