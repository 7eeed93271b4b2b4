#!/usr/bin/env bash
# kiv as an archiver: every case is a command, the exit code it must end with, and a pattern its
# output (stdout and stderr together) must hold; some cases also check what is left on disk.
# Covers truthful results (reasons, codes, skipped files, escaped names), Unix modes, links,
# special files, masks, adding to archives, exclusions and list files, standard input and output,
# JSON listings and volume numbering.
source "$(dirname "$0")/cli_lib.bash"
umask 022

# check LABEL CODE PATTERN COMMAND... : runs the command, compares its exit code and greps its output.
check() {
  local label=$1 want=$2 pattern=$3
  shift 3
  "$@" >out.log 2>&1
  local code=$?
  if [ "$code" != "$want" ]; then
    echo "FAIL [$label]: exit code $code, expected $want"; sed 's/^/    /' out.log | head -20; fail=1; return 1
  fi
  if [ -n "$pattern" ] && ! grep -qE -- "$pattern" out.log; then
    echo "FAIL [$label]: output lacks /$pattern/"; sed 's/^/    /' out.log | head -20; fail=1; return 1
  fi
  echo "ok   [$label]"
}
# saw LABEL PATTERN : the output of the last command also holds PATTERN.
saw() {
  if grep -qE -- "$2" out.log; then echo "ok   [$1]"; else echo "FAIL [$1]: output lacks /$2/"; fail=1; fi
}
# expect LABEL TEST... : a condition on what the last command left behind.
expect() {
  local label=$1
  shift
  if "$@"; then echo "ok   [$label]"; else echo "FAIL [$label]"; fail=1; fi
}
mode() { stat -c %a "$1"; }

# --- a folder with odd entries ---------------------------------------------------------------
mkdir -p odd/priv odd/sub odd/deep/er
printf '#!/bin/sh\necho hi\n' > odd/run.sh; chmod 755 odd/run.sh
echo secret > odd/secret; chmod 600 odd/secret
chmod 700 odd/priv
echo deep > odd/deep/er/file.txt
ln -s run.sh odd/link
ln -s deep/er odd/to-folder
ln -s ../../etc/passwd odd/escape
ln -s nowhere odd/dangling
ln -s .. odd/sub/up
mkfifo odd/fifo
printf x > 'odd/back\slash.txt'
printf y > "odd/$(printf 'caf\351.txt')"
printf 'data' > "odd/$(printf 'esc\033[2Jname\nfake.txt')"
echo plain > notes.txt

# 1. Not an archive: the same reason and code from l, t and x.
for c in l t x; do
  check "1: kiv $c of a text file" 6 "notes.txt: The archive is either in unknown format or damaged" "$kiv" $c notes.txt
done
check "1: kiv t of a missing file names the reason" 6 "Cannot open missing.kiv: No such file or directory" "$kiv" t missing.kiv

# 8, 9, 11. Links are stored as links, the FIFO is passed over (no hang), the backslash name is
# stored under a changed name; each with a warning, so the run ends with 1.
check "9: FIFO skipped with a warning" 1 "Skipping odd/fifo: a FIFO is not stored" timeout 60 "$kiv" a -q odd.kiv odd
saw "11: a name that is not UTF-8 is warned about" 'is not valid in the system.s character set; stored as'
saw "11: backslash name warned" 'odd/back\\slash.txt holds a \\.*stored as back_slash.txt'
check "8: links listed as links" 0 "lrwxrwxrwx .* odd/link" "$kiv" l odd.kiv
check "8: the link to a folder is stored once, as a link" 0 "lrwxrwxrwx .* odd/to-folder" "$kiv" l odd.kiv odd/to-folder
check "8: the loop is a link, not 80 nested folders" 0 "lrwxrwxrwx .* odd/sub/up" "$kiv" l odd.kiv odd/sub/up
# 6. Control characters in names are shown escaped: the name cannot fake a second line.
check "6: escaped name in the listing" 0 'odd/esc\\x1B\[2Jname\\nfake.txt' "$kiv" l odd.kiv
expect "6: no raw escape or line break from a name" bash -c "! grep -q $'\x1b' out.log && ! grep -qx 'fake.txt.*' out.log"

# 7, 8. Extraction: modes come back, links are made (only those that stay inside).
mkdir x1
check "8: a link leading outside is refused" 1 "Not creating link odd/escape -> ../../etc/passwd: it leads outside the destination" \
  "$kiv" x -q odd.kiv -o x1
expect "7: executable script keeps 755" [ "$(mode x1/odd/run.sh)" = 755 ]
expect "7: 600 file stays 600" [ "$(mode x1/odd/secret)" = 600 ]
expect "7: 700 folder stays 700" [ "$(mode x1/odd/priv)" = 700 ]
expect "8: links restored" [ "$(readlink x1/odd/link)" = run.sh ] && [ "$(readlink x1/odd/sub/up)" = .. ] && \
  [ "$(readlink x1/odd/to-folder)" = deep/er ] && [ "$(readlink x1/odd/dangling)" = nowhere ]
expect "8: no link leads outside" [ ! -e x1/odd/escape ] && [ ! -L x1/odd/escape ]
expect "9: nothing of the FIFO" [ ! -e x1/odd/fifo ]
expect "11: the backslash file is one file" [ -f x1/odd/back_slash.txt ] && [ ! -d x1/odd/back ]
expect "11: the file with a non-UTF-8 name was stored (under its changed name)" [ "$(cat x1/odd/caf$'\xef\xbf\xbd'.txt)" = y ]

# 7. setuid, setgid and sticky come back only when asked.
mkdir -p special && echo s > special/tool && chmod 4755 special/tool && mkdir special/shared && chmod 1777 special/shared
"$kiv" a -q special.kiv special >/dev/null 2>&1
mkdir x2 x3
check "7: special bits dropped by default" 0 "" "$kiv" x -q special.kiv -o x2
expect "7: 4755 comes back 755, 1777 as 777" [ "$(mode x2/special/tool)" = 755 ] && [ "$(mode x2/special/shared)" = 777 ]
check "7: --keep-special-bits" 0 "" "$kiv" x -q --keep-special-bits special.kiv -o x3
expect "7: 4755 and 1777 kept when asked" [ "$(mode x3/special/tool)" = 4755 ] && [ "$(mode x3/special/shared)" = 1777 ]

# 8. A hostile archive: a link, then a file below the link's name. The link is made at the end
# and never followed, so nothing lands outside.
mkdir -p hostile/h && ln -s ../../../outside hostile/h/l && ln -s . hostile/h/self
"$kiv" a -q hostile.kiv hostile >/dev/null 2>&1
mkdir -p x4/inner
check "8: hostile link refused" 1 "Not creating link hostile/h/l" "$kiv" x -q hostile.kiv -o x4/inner
expect "8: nothing outside the destination" [ ! -e x4/outside ] && [ "$(readlink x4/inner/hostile/h/self)" = . ]

# 8. --follow-links (-L): what links lead to is stored; loops and dangling links are reported.
check "8: -L reports the loop" 1 "Skipping odd/sub/up: the link leads back into a folder it is in" \
  timeout 60 "$kiv" a -q -L follow.kiv odd
saw "8: -L reports the dangling link with its reason" "Cannot open odd/dangling: the link leads nowhere"
check "8: -L stores the link's file" 0 "-rwxr-xr-x .* odd/link" "$kiv" l follow.kiv odd/link
check "8: -L stores the folder's contents" 0 "odd/to-folder/file.txt" "$kiv" l follow.kiv

# 2. Unreadable folder and file: stored without their contents, with the system's reason.
if [ "$(id -u)" = 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); else as_user=(); fi
mkdir -p locked/closed && echo x > locked/closed/f && echo y > locked/unreadable && chmod 000 locked/closed locked/unreadable
chmod 777 "$work" && chmod -R o+rX "$work/locked" 2>/dev/null; chmod 000 locked/closed locked/unreadable
check "2: unreadable folder named with its reason" 1 "Cannot open folder locked/closed: Permission denied" \
  "${as_user[@]}" "$kiv" a -q "$work/locked.kiv" locked
saw "2: unreadable file named with its reason" "Cannot open locked/unreadable: Permission denied"
chmod 755 locked/closed; chmod 644 locked/unreadable

# 3. A full disk (here: the file size limit): a message with the reason, code 5, nothing left.
head -c 200000 /dev/urandom > random.bin
check "3: write failure reported" 5 "Write error in the file .*: File too large" \
  bash -c "trap '' XFSZ; ulimit -f 64; exec \"$kiv\" a -q -m0 full.kiv random.bin"
expect "3: no partial archive left" bash -c '! ls full.kiv* >/dev/null 2>&1'

# 4. Out of memory: a message, code 8, nothing left.
seq 1 400000 > counting.txt
check "4: out of memory" 8 "Not enough memory" bash -c "ulimit -v 60000; exec \"$kiv\" a -q -m5 oom.kiv counting.txt random.bin"
expect "4: no archive left" bash -c '! ls oom.kiv* >/dev/null 2>&1'

# 5. -n: files kept are not announced as extracted.
"$kiv" a -q clean.kiv odd/run.sh odd/secret odd/deep >/dev/null 2>&1
mkdir x7 && "$kiv" x -q clean.kiv -o x7 >/dev/null 2>&1 && echo changed > x7/secret
check "5: -n keeps and says so" 0 "Keeping run.sh \(it exists\)" "$kiv" x -n clean.kiv -o x7
expect "5: no Extracting line for a kept file" bash -c "! grep -q 'Extracting run.sh' out.log && [ \"\$(cat x7/secret)\" = changed ]"
check "5: kiv x of a name with control characters shows it escaped" 1 'Extracting odd/esc\\x1B\[2Jname\\nfake.txt' \
  "$kiv" x -y odd.kiv -o x1
expect "5: no raw escape in the extraction lines" bash -c "! grep -q $'\x1b' out.log"

# 5. On a terminal the progress bar ends full, on its own line, before "All OK".
if command -v script >/dev/null; then
  mkdir x8
  script -qc "\"$kiv\" x clean.kiv -o x8" /dev/null > tty.log 2>&1
  expect "5: progress ends at 100 % and a new line" bash -c "tr -d '\r' < tty.log | grep -qE '100%\$' && tr -d '\r' < tty.log | tail -1 | grep -qx 'All OK'"
fi

# 10. Masks: the "/" form that kiv l prints; masks that match nothing are named.
mkdir x5
check "10: kiv x with a / mask" 0 "Extracting odd/run.sh" "$kiv" x odd.kiv -o x5 odd/run.sh
expect "10: only the masked file" [ -f x5/odd/run.sh ] && [ ! -e x5/odd/secret ]
check "10: unmatched mask named" 1 "no entry matches odd/nothing.txt" "$kiv" x odd.kiv -o x5 -y odd/run.sh odd/nothing.txt
check "10: kiv l takes masks" 0 "odd/deep/er/file.txt" "$kiv" l odd.kiv 'odd/deep/*'
expect "10: and lists nothing else" bash -c "! grep -q 'run.sh' out.log"
check "10: kiv l names unmatched masks" 1 "kiv l: no entry matches nope" "$kiv" l odd.kiv nope

# 12. Adding to an archive; a file that is not an archive is never replaced.
echo one > one.txt; echo two > two.txt
"$kiv" a -q add.kiv one.txt >/dev/null 2>&1
check "12: add to an existing archive" 0 "" "$kiv" a -q add.kiv two.txt
check "12: both entries there" 0 "one.txt" "$kiv" l add.kiv
saw "12: two.txt added" "two.txt"
echo one-changed > one.txt
check "12: a newer file replaces its entry" 0 "" "$kiv" a -q add.kiv one.txt
mkdir x6 && "$kiv" x -q add.kiv -o x6 >/dev/null 2>&1
expect "12: replaced content, one entry each" [ "$(cat x6/one.txt)" = one-changed ] && [ "$(cat x6/two.txt)" = two ] && \
  [ "$("$kiv" l add.kiv | grep -c 'one.txt')" = 1 ]
echo "not an archive" > precious.kiv
check "12: refuses to overwrite a non-archive" 9 "Cannot create precious.kiv: it exists and is not a Kiv archive" \
  "$kiv" a -q precious.kiv one.txt
expect "12: the file is untouched" [ "$(cat precious.kiv)" = "not an archive" ]
check "12: adding to an archive with encrypted headers needs its password" 9 "its headers are encrypted: add with -hp" \
  bash -c "\"$kiv\" a -q -hp pw hid.kiv one.txt && \"$kiv\" a -q hid.kiv two.txt"
check "12: with -hp and the password it adds" 0 "" "$kiv" a -q -hp pw hid.kiv two.txt
check "12: both hidden entries there" 0 "two.txt" "$kiv" l -p pw hid.kiv
saw "12: one.txt kept" "one.txt"
check "12: and both decode" 0 "All OK" "$kiv" t -p pw hid.kiv
check "12: a wrong password changes nothing" 3 "wrong password" "$kiv" a -q -hp wrong hid.kiv notes.txt
expect "12: still readable with the right one" "$kiv" t -q -p pw hid.kiv
# 12. Adding to a solid archive packs its entries again, with the new files, into one solid stream;
# stored names, modes, times and links stay as they were.
seq 1 4000 > big.txt
"$kiv" a -q -s -m5 solid.kiv odd/deep odd/run.sh odd/secret odd/link one.txt big.txt >/dev/null 2>&1
mkdir xs1 xs2 && "$kiv" x -q solid.kiv -o xs1 >/dev/null 2>&1
check "12: add to a solid archive" 0 "" "$kiv" a -q solid.kiv two.txt
check "12: solid listing shows old and new entries" 0 "\(solid\)" "$kiv" l solid.kiv
saw "12: old entries listed" "lrwxrwxrwx .* link"
saw "12: new entry listed" "m[0-9]s .* two.txt"
check "12: the solid archive tests OK" 0 "All OK" "$kiv" t solid.kiv
echo solid-changed > one.txt
check "12: a file replaces its entry in a solid archive" 0 "" "$kiv" a -q solid.kiv one.txt
"$kiv" x -q solid.kiv -o xs2 >/dev/null 2>&1
entries() { (cd "$1" && find deep run.sh secret link big.txt \( -type l -printf '%p %m %l\n' \) -o -printf '%p %y %m %s %T@\n' | sort); }
expect "12: old entries come back with equal bytes, modes, times and links" \
  bash -c "for f in deep run.sh secret big.txt; do diff -r xs1/\$f xs2/\$f || exit 1; done && diff <($(declare -f entries); entries xs1) <($(declare -f entries); entries xs2)"
expect "12: replaced and added content, one entry each" [ "$(cat xs2/one.txt)" = solid-changed ] && [ "$(cat xs2/two.txt)" = two ] && \
  [ "$("$kiv" l solid.kiv | grep -c 'one.txt')" = 1 ]
# A file beyond the 16 MB read buffer that does not shrink, added (without -s) before a program:
# it stays in the solid stream (it is not stored again), so the program after it still decodes.
head -c 17000000 /dev/urandom > noise.bin
cp "$(type -P true)" prog
check "12: a large incompressible file added to a solid archive" 0 "" "$kiv" a -q -m1 solid.kiv noise.bin prog
mkdir xs3 && "$kiv" x -q solid.kiv -o xs3 >/dev/null 2>&1
expect "12: ... and the files after it come back bit-exact" cmp noise.bin xs3/noise.bin
expect "12: ... the program too" cmp prog xs3/prog
rm -f noise.bin xs3/noise.bin
"$kiv" a -q -s -p pw solidpw.kiv odd/deep one.txt big.txt >/dev/null 2>&1
cp solidpw.kiv solidpw.ref
check "12: a solid archive is added to only with its password" 3 "wrong password" "$kiv" a -q -p wrong solidpw.kiv two.txt
expect "12: the old solid archive is untouched, nothing left beside it" \
  bash -c "cmp solidpw.kiv solidpw.ref && [ \"\$(ls solidpw.* | wc -l)\" = 2 ]"
check "12: with the right password it adds" 0 "All OK" bash -c "\"$kiv\" a -q -p pw solidpw.kiv two.txt && \"$kiv\" t -p pw solidpw.kiv"
cp solid.kiv damaged.kiv
printf 'XXXX' | dd of=damaged.kiv bs=1 seek=$(( $(stat -c %s damaged.kiv) / 2 )) conv=notrunc 2>/dev/null
cp damaged.kiv damaged.ref
check "12: damaged solid data is found before anything is replaced" 3 "damaged" "$kiv" a -q damaged.kiv two.txt
expect "12: the damaged archive is left as it was" cmp damaged.kiv damaged.ref
printf 'odd/deep\n# a list\nnotes.txt\n' | grep -v '^#' > list.txt
printf '*.sh\n' > excl.txt
check "12: @list and -x exclusions" 0 "" "$kiv" a -q listed.kiv @list.txt -x 'secret' -x@excl.txt
check "12: listed paths are in" 0 "deep/er/file.txt" "$kiv" l listed.kiv
saw "12: notes.txt from the list" "notes.txt"
check "12: excluded names are out" 1 "" "$kiv" a -q excl.kiv odd -x secret -x '*.sh' -x odd/deep
mkdir -p here && echo a > here/a.txt
check "12: the archive is never packed into itself" 0 "" bash -c "cd here && \"$kiv\" a -q self.kiv . && \"$kiv\" a -q self.kiv ."
saw "12: and says so" "Skipping ./self.kiv: it is the archive being written"
expect "12: self.kiv holds a.txt only" bash -c "[ \"\$(\"$kiv\" l here/self.kiv | grep -c ' 1 file')\" = 1 ]"
expect "12: no excluded entry" bash -c "! \"$kiv\" l excl.kiv | grep -qE 'secret|run.sh|deep'"

# 7. Installers are read by the module on Windows: they keep Windows attributes (read-only).
if "$kiv" sfx -q -o setup.exe odd/secret >/dev/null 2>&1; then
  chmod 444 odd/secret
  "$kiv" sfx -q -o setup.exe odd/secret >/dev/null 2>&1
  check "7: an installer stores Windows attributes" 0 '\.R\.\.A .* secret' "$kiv" l setup.exe
  chmod 600 odd/secret
  # An installed file is created and accessed when it is installed: only the modification time
  # goes in, unless --all-times; kiv a keeps all three.
  expect "7: an installer stores the modification time only" \
    bash -c "\"$kiv\" l --json setup.exe | grep '\"modified\"' | grep -vq '\"created\"\\|\"accessed\"'"
  "$kiv" sfx -q --all-times -o setup-times.exe odd/secret >/dev/null 2>&1
  check "7: --all-times stores creation and access times" 0 '"created".*"accessed"' "$kiv" l --json setup-times.exe
  check "7: kiv a stores all three" 0 '"modified".*"created".*"accessed"' "$kiv" l --json odd.kiv
fi

# 13. Standard input and output.
check "13: --stdin-name" 0 "" bash -c "printf 'from stdin' | \"$kiv\" a -q --stdin-name dir/in.txt std.kiv"
check "13: --stdout writes the entry" 0 "" bash -c "\"$kiv\" x std.kiv --stdout dir/in.txt > got.txt"
expect "13: exact bytes on stdout" [ "$(cat got.txt)" = "from stdin" ]
check "13: -so of several entries, messages on stderr" 0 "" bash -c "\"$kiv\" x -so odd.kiv odd/run.sh odd/secret 2>/dev/null > both.txt"
expect "13: both entries in order" [ "$(cat both.txt)" = "$(cat odd/run.sh odd/secret)" ]

# 14. JSON listing and the method column.
head -c 300000 /dev/urandom > noise.bin
seq 1 40000 > text.txt
"$kiv" a -q -m3 kinds.kiv noise.bin text.txt >/dev/null 2>&1
"$kiv" a -q -m3 -mc:ppm ppm.kiv text.txt >/dev/null 2>&1
check "14: method kinds stored / LZ" 0 "stored .* noise.bin" "$kiv" l kinds.kiv
saw "14: LZ kind" " LZ .* text.txt"
check "14: method kind PPM" 0 " PPM .* text.txt" "$kiv" l ppm.kiv
cp "$kiv" program
# Prose that no filter helps (a column of numbers does get one).
for i in $(seq 1 300); do echo "Entry $i of the log: the packer read $((i * 7 % 13)) files and wrote none."; done > prose.txt
"$kiv" a -q -m3 prog.kiv program prose.txt >/dev/null 2>&1
check "14: --decode tells filtered data" 0 "LZ\+flt .* program" "$kiv" l --decode prog.kiv
saw "14: and unfiltered data" " LZ  .* prose.txt"
check "14: --decode checks CRCs (damaged data gives 3)" 3 "CRC failed" bash -c "cp prog.kiv bad.kiv &&
  printf 'XXXXXXXX' | dd of=bad.kiv bs=1 seek=200000 conv=notrunc 2>/dev/null && \"$kiv\" l --decode bad.kiv"
check "14: --json" 0 '"name":"text.txt","type":"file","size":' "$kiv" l --json kinds.kiv
if command -v python3 >/dev/null; then
  expect "14: JSON parses and carries the fields" python3 -c '
import json,sys
d=json.load(open("out.log"))
e={x["name"]:x for x in d["entries"]}
t=e["text.txt"]
assert t["method"]=="LZ" and t["size"]==len(open("text.txt","rb").read()) and t["crc32"] and t["volume"]=="kinds.kiv"
assert e["noise.bin"]["method"]=="stored" and t["host"]=="unix" and t["mode"]=="0644" and d["files"]==2'
  "$kiv" l --json odd.kiv > odd.json 2>&1
  expect "14: JSON keeps odd names exact" python3 -c '
import json
d=json.load(open("odd.json"))
assert any(x["name"]=="odd/esc\x1b[2Jname\nfake.txt" for x in d["entries"])
assert any(x["type"]=="link" for x in d["entries"])'
fi

# 15. Volumes: "Reading" while listing, numbers with enough digits, a warning for thousands.
"$kiv" a -q -m0 -v 20k vol.kiv random.bin >/dev/null 2>&1
expect "15: ten volumes numbered with two digits" [ -f vol.part01.kiv ] && [ -f vol.part02.kiv ] && [ ! -f vol.part1.kiv ]
check "15: kiv l says Reading" 0 "Reading vol.part02.kiv" "$kiv" l vol.part01.kiv
expect "15: not Extracting" bash -c "! grep -q 'Extracting from' out.log"
check "15: the set tests whole" 0 "All OK" "$kiv" t vol.part01.kiv
head -c 1100000 /dev/zero > zeros.bin
check "15: thousands of volumes are warned about" 0 "warning: volumes of 1024 bytes make up to [0-9]+ volumes" \
  "$kiv" a -q -m0 -v 1k many.kiv zeros.bin
expect "15: and numbered with enough digits" [ -f many.part0001.kiv ] && [ -f many.part1000.kiv ] && [ ! -f many.part1.kiv ]

# 16. A cancel (Ctrl+C, or the end signal) while packing, with one thread or more: "Cancelled",
# code 255, and nothing of the archive left.
mkdir -p slow && for i in 1 2 3 4 5 6; do head -c 6000000 /dev/urandom > slow/r$i; done
for t in 1 2; do
  check "16: cancel with -mt$t" 255 "^Cancelled" \
    bash -c "\"$kiv\" a -q -m5 -mt$t cancel.kiv slow & p=\$!; sleep 1; kill -TERM \$p; wait \$p"
  expect "16: nothing left with -mt$t" bash -c '! ls cancel.kiv* >/dev/null 2>&1'
done

# 17. Nothing dropped without a word, the right entry for a mask, one rule for kept files.
long=$(printf 'n%.0s' $(seq 1 240))
mkdir -p "deep/$long/$long/$long/$long" && echo far > "deep/$long/$long/$long/$long/$(printf 'f%.0s' $(seq 1 60)).txt"
echo near > deep/near.txt
check "17: a path longer than kiv reads is named, exit 1" 1 "warning: Skipping 1 of the names in deep/n+.*longer than the 1023 bytes" \
  "$kiv" a -q long.kiv deep
check "17: the rest is stored" 0 "deep/near.txt" "$kiv" l long.kiv
mkdir -p cs && echo upper > cs/A.txt && echo lower > cs/a.txt
"$kiv" a -q case.kiv cs >/dev/null 2>&1
check "17: an exact mask takes the entry of that case" 0 "" bash -c "\"$kiv\" x --stdout case.kiv cs/a.txt > got.txt 2>/dev/null"
expect "17: and its content" [ "$(cat got.txt)" = "lower" ]
check "17: a mask of another case matches nothing" 1 "no entry matches CS/a.txt" "$kiv" l case.kiv CS/a.txt
mkdir -p dA dB && echo A > dA/x.txt && echo B > dB/x.txt
check "17: two inputs for one stored name: the second is named, exit 1" 1 \
  "warning: Skipping dB/x.txt: it would be stored as x.txt, the name dA/x.txt has" "$kiv" a -q dup.kiv dA/x.txt dB/x.txt
check "17: one entry x.txt, dA's" 0 "" bash -c "\"$kiv\" x --stdout dup.kiv x.txt > got.txt 2>/dev/null"
expect "17: holding A" [ "$(cat got.txt)" = "A" ]
check "17: the same input named three ways is stored once, exit 0" 0 "" "$kiv" a -q same.kiv dA dA/ ./dA
check "17: once" 0 " 1 file$" "$kiv" l same.kiv
mkdir -p kept && "$kiv" x -q -o kept case.kiv >/dev/null 2>&1
check "17: kept files with -n are a choice: exit 0" 0 "Keeping cs/a.txt \(it exists\)" "$kiv" x -n -o kept case.kiv
check "17: kept because nobody could be asked: exit 1" 1 \
  "Keeping kept/cs/a.txt: it exists, and there is no terminal to ask \(-y replaces, -n keeps\)" \
  bash -c "\"$kiv\" x -o kept case.kiv < /dev/null"
head -c 100000 /dev/urandom > vr.bin
"$kiv" a -q -m0 -v 30k vset.kiv vr.bin >/dev/null 2>&1
mv vset.part2.kiv vset-away.kiv
check "17: kiv l of a set without a middle volume: exit 1" 1 "the volume after vset.part1.kiv is missing: the list is incomplete" \
  bash -c "\"$kiv\" l vset.part1.kiv < /dev/null"
mv vset-away.kiv vset.part2.kiv

mkdir -p raw && printf 'x' > "raw/$(printf 'title\033]0;owned\007name\nfake.txt')"
check "17: Adding lines escape names" 0 'Adding raw/title\\x1B\]0;owned\\x07name\\nfake\.txt' "$kiv" a raw.kiv raw
expect "17: no raw escape on the line" bash -c "! grep -q \$'\033' out.log"
mkdir -p rawdup/a rawdup/b && printf 1 > "rawdup/a/$(printf 'e\033[2J')" && printf 2 > "rawdup/b/$(printf 'e\033[2J')"
check "17: warnings escape names" 1 'Skipping rawdup/b/e\\x1B\[2J: it would be stored as e\\x1B\[2J' \
  "$kiv" a -q rawdup.kiv "rawdup/a/$(printf 'e\033[2J')" "rawdup/b/$(printf 'e\033[2J')"

# 18. One way with options: --help everywhere, a missing value named, contradictions refused.
for c in a l t x; do check "18: kiv $c --help" 0 "^usage:" "$kiv" $c --help; done
check "18: plain kiv is a usage error" 2 "^usage:" "$kiv"
check "18: kiv x ... -p without a value" 2 "kiv x: missing value for -p" "$kiv" x case.kiv -p
check "18: kiv x ... -o without a value" 2 "kiv x: missing value for -o" "$kiv" x case.kiv -o
check "18: kiv l ... -p without a value" 2 "kiv l: missing value for -p" "$kiv" l case.kiv -p
check "18: -y with -n" 2 "-y \(replace existing files\) and -n \(keep them\) cannot go together" "$kiv" x -y -n case.kiv
check "18: an empty password is refused" 2 "an empty one encrypts nothing" "$kiv" a -q -p '' empty.kiv notes.txt
expect "18: and nothing written" [ ! -e empty.kiv ]

[ "$fail" = 0 ] && echo "all archiver cases passed"
exit "$fail"
