#!/usr/bin/env bash
# kiv against a hostile environment: links pre-made in the destination, a file-size limit, runs
# that cannot finish their archive. Each case checks the exit code and what is left on disk.
source "$(dirname "$0")/cli_lib.bash"

# Links already in the destination: nothing is written, made or timed through them.
mkdir -p src/link/sub outside dest
echo evil > src/link/evil.txt
(cd src && "$kiv" a -q -m0 ../links.kiv link) || fail=1
ln -s "$work/outside" dest/link
touch -d '2001-01-01' outside
"$kiv" x links.kiv -o dest -n >x.log 2>&1
expect_code "link in the destination: refused" 9 $? bash -c '[ -z "$(ls -A outside)" ] && [ "$(stat -c %Y outside)" = "$(date -d 2001-01-01 +%s)" ] && grep -q "Cannot create dest/link/evil.txt" x.log'
"$kiv" x links.kiv -o dest -y >x.log 2>&1
expect_code "link in the destination: replaced by the folder" 0 $? bash -c '[ -z "$(ls -A outside)" ] && [ -d dest/link ] && [ ! -L dest/link ] && [ -f dest/link/evil.txt ]'

# A file-size limit: the write error it is (code 5), the unfinished output removed.
head -c 3000000 /dev/urandom > big.bin
"$kiv" a -q -m0 big.kiv big.bin || fail=1
mkdir out
(ulimit -f 1000; exec "$kiv" x big.kiv -o out) >x.log 2>&1
expect_code "file-size limit while extracting" 5 $? bash -c '[ -z "$(ls -A out)" ] && grep -q "Write error" x.log'

# An archive that cannot be completed leaves the old one as it was and no part file behind.
cp big.kiv old.kiv
(ulimit -f 1000; exec "$kiv" a -q -m0 old.kiv big.bin) >a.log 2>&1
expect_code "archive not completed: the old one stays" 5 $? bash -c 'cmp -s big.kiv old.kiv && [ "$(ls old.kiv* | wc -l)" = 1 ]'
(ulimit -f 1000; exec "$kiv" a -q -m0 -v 2m vols.kiv big.bin) >a.log 2>&1
expect_code "volume set not completed: no volume left" 5 $? bash -c '[ -z "$(ls vols* 2>/dev/null)" ]'
"$kiv" a -q -m0 -v 2m vols.kiv big.bin
expect_code "volume set completed" 0 $? bash -c '[ "$(ls vols.part*.kiv | wc -l)" = 2 ] && [ -z "$(ls *.partial 2>/dev/null)" ]'

# A comment that declares far more than a comment holds: at most 256 KiB of it is decoded (in
# bounded memory, here under a 100 MB address-space limit), the rest cut with a warning.
head -c 60000000 /dev/zero > big.cmt && echo hi > small.txt && "$kiv" a -q -z big.cmt bomb.kiv small.txt || fail=1
rm -f big.cmt
(ulimit -v 100000; exec "$kiv" l bomb.kiv) >l.log 2>&1
expect_code "a 60 MB comment: cut with a warning, in bounded memory" 1 $? bash -c 'grep -q "comment is larger than 262144 bytes" l.log && grep -q "small.txt" l.log'
(ulimit -v 100000; exec "$kiv" x bomb.kiv -o bomb-out) >x.log 2>&1
expect_code "a 60 MB comment: extraction unharmed" 0 $? bash -c '[ "$(cat bomb-out/small.txt)" = hi ]'

exit $fail
