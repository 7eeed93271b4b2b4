#!/usr/bin/env bash
# Unit tests of the HTML view under Wine (tests/wine/unit/html_view_test.cpp): the OLE site, the
# embedding of the browser control through a stand-in, the page, teardown, the bounded wait and
# the fallback. Wine's own browser control stays enabled here (without its HTML engine), so the
# view meets a real control whose document never appears.
source "$(dirname "$0")/sfx_lib.bash"

unit=$(dirname "$module")/kivuitest.exe
[ -e "$unit" ] || { echo "skipped: $unit is missing"; exit 77; }
code=0
(cd "$work" && WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 "$runner" "$unit") >"$work/out" 2>"$work/out.err" || code=$?
cat "$work/out"
check_eq "unit tests under Wine" 0 "$code"
check_has "the site's interfaces were tested" "[  OK  ] SiteGivesItsFourInterfacesInSlotOrderAndNothingElse" "$work/out"
finish
