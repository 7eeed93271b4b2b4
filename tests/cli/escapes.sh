#!/usr/bin/env bash
# kiv against archives and answers made to leave the destination: chains of stored links, a new
# name typed at the overwrite prompt. Each case checks the exit code and that nothing outside the
# destination was made or changed.
source "$(dirname "$0")/cli_lib.bash"
# inside DEST LINK: the link, if made, resolves to a place inside DEST.
inside() {
  [ ! -L "$1/$2" ] && return 0
  local top to
  top=$(readlink -f "$1") to=$(readlink -m "$1/$2")
  case "$to" in "$top" | "$top"/*) return 0 ;; *) echo "  $2 -> $to"; return 1 ;; esac
}

# Stored link chains: each link's text alone stays inside, but followed through the link an
# earlier (or later) entry makes it climbs above the destination. Whatever the order the archive
# holds them in, no made link may lead outside. A link to a link (as libraries have) is still made.
# case: name | link=target pairs | the link that must not lead outside
while IFS='|' read -r name pairs checked; do
  rm -rf chain && mkdir -p "chain/$name" && (
    cd "chain/$name" || exit 1
    for pair in $pairs; do mkdir -p "$(dirname "${pair%%=*}")"; ln -s "${pair#*=}" "${pair%%=*}"; done
    "$kiv" a -q ../../"$name".kiv .
  ) || fail=1
  mkdir -p "out-$name/dest"
  "$kiv" x -q "$name.kiv" -o "out-$name/dest" >x.log 2>&1
  expect_code "link chain $name: refused" 1 $? bash -c "grep -q 'leads through another link' x.log"
  expect_code "link chain $name: nothing leads outside" 0 0 inside "out-$name/dest" "$checked"
done <<'CASES'
up-then-x|p/up=.. p/x=up/../..|p/x
l2-then-l1|s/l2=.. s/l1=l2/..|s/l1
deeper|q/w/l1=.. q/l2=w/l1/../..|q/l2
name-later|r/b=a/../.. r/a=.|r/b
CASES
mkdir -p lib/sub && ln -s libz.so.1 lib/libz.so && ln -s libz.so.1.2 lib/libz.so.1 && echo z > lib/libz.so.1.2 &&
  ln -s ../libz.so lib/sub/up && "$kiv" a -q lib.kiv lib || fail=1
"$kiv" x -q lib.kiv -o libout >x.log 2>&1
expect_code "links to links are made" 0 $? bash -c '[ "$(cat libout/lib/libz.so)" = z ] && [ "$(cat libout/lib/sub/up)" = z ]'

# The Rename answer at the overwrite prompt names a file in the same folder: a path (which used to
# be taken from the current folder) is asked for again, and the file then kept.
mkdir -p ren/c1/c2/c3 && echo new > ren/f.txt && (cd ren && "$kiv" a -q ../ren.kiv f.txt) || fail=1
for reply in ../../x.txt ../x.txt sub/x.txt .. /tmp/kiv-escape-$$.txt; do
  rm -rf ren/c1/c2/c3/dest && mkdir -p ren/c1/c2/c3/dest/sub && echo old > ren/c1/c2/c3/dest/f.txt
  before=$(cd ren && find . | sort)
  (cd ren/c1/c2/c3 && printf 'r\n%s\nn\n' "$reply" | "$kiv" x ../../../../ren.kiv -o dest) >x.log 2>&1
  expect_code "rename to $reply: asked again, file kept" 1 $? bash -c "grep -q 'A new name is a name in the same folder' x.log &&
    [ \"\$(cd ren && find . | sort)\" = \"$before\" ] && [ \"\$(cat ren/c1/c2/c3/dest/f.txt)\" = old ] &&
    [ ! -e /tmp/kiv-escape-$$.txt ]"
done
(cd ren/c1/c2/c3 && printf 'r\nf2.txt\n' | "$kiv" x ../../../../ren.kiv -o dest) >x.log 2>&1
expect_code "rename to a plain name" 0 $? bash -c '[ "$(cat ren/c1/c2/c3/dest/f2.txt)" = new ]'

exit $fail
