#!/usr/bin/env bash
# kiv a writes an archive under name.<n>.partial and renames it when it is complete. A run killed
# outright (kill -9) leaves that file; the next successful run for the same archive removes it,
# and nothing else: not other names, not links, not the file of a run that is still writing.
# A writer is held in the middle of its archive by reading the entry from a pipe that stays open.
set -uo pipefail
kiv=${KIV_NATIVE:?}/kiv
[ -x "$kiv" ] || { echo "kiv not built"; exit 77; }
work=$(mktemp -d)
held=()
trap 'for p in "${held[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
cd "$work"
fail=0
check() {  # label, then the test
  local label=$1
  shift
  if "$@"; then echo "ok   [$label]"; else echo "FAIL [$label]"; fail=1; fi
}
head -c 2000000 /dev/urandom > big.bin
echo data > small.txt

# Starts kiv a for archive $1 reading its entry from a pipe (fd 3 stays open for writing), waits
# until its temporary file $2 exists; sets writer to the process id.
start_writer() {
  rm -f in.fifo && mkfifo in.fifo
  "$kiv" a -q --stdin-name big.bin "$1" < in.fifo &
  writer=$!
  held+=("$writer")
  exec 3> in.fifo
  head -c 1000000 big.bin >&3
  until [ -e "$2" ]; do
    kill -0 "$writer" 2>/dev/null || return 1
    sleep 0.05
  done
}

# A killed run leaves its temporary file; the next run for the archive removes it.
start_writer x.kiv x.kiv.0.partial || { echo "FAIL [writer did not start]"; exit 1; }
kill -9 "$writer"
wait "$writer" 2>/dev/null
exec 3>&-
check "kill -9 leaves x.kiv.0.partial" test -f x.kiv.0.partial
# Names that are not this archive's temporary names, and a link under one, stay as they are.
others=(x.kiv.partial x.kiv.a.partial x.kiv.0.partial.keep y.kiv.0.partial xx.kiv.0.partial)
for f in "${others[@]}"; do echo keep > "$f"; done
echo target > target.txt && ln -s target.txt x.kiv.1.partial
"$kiv" a -q x.kiv big.bin small.txt
check "the next run succeeds" test $? -eq 0
check "the killed run's leftover is gone" test ! -e x.kiv.0.partial
check "the archive is complete" "$kiv" t -q x.kiv
for f in "${others[@]}"; do check "$f stays" grep -qx keep "$f"; done
check "a link under a temporary name stays" test -L x.kiv.1.partial
check "its target stays" grep -qx target target.txt
rm -f x.kiv.1.partial

# The file of a run that is still writing is not a leftover: it stays, and that run finishes.
rm -f x.kiv
start_writer x.kiv x.kiv.0.partial || { echo "FAIL [writer did not start]"; exit 1; }
"$kiv" a -q x.kiv small.txt
check "another run for the same archive succeeds" test $? -eq 0
check "the running writer's file stays" test -f x.kiv.0.partial
head -c 1000000 /dev/zero >&3
exec 3>&-
wait "$writer"
check "the running writer finishes" test $? -eq 0
check "its archive is complete" "$kiv" t -q x.kiv
check "no temporary file is left" test -z "$(ls | grep '^x\.kiv\.[0-9]*\.partial$')"
exit $fail
