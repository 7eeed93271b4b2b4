#!/usr/bin/env bash
# Streams and security descriptors under Wine. What Wine 8 does (measured): a stream name opens a
# separate host file named "file:stream" (no real streams), the stream search reports none, and a
# descriptor is read from and written to the file's mode bits (nothing else is kept). So this
# tests what can run there: an installer whose archive carries "STM" blocks writes the stream
# beside its read-only host and puts the host's attribute and time back; a hostile stream name
# ("..\" inside) is refused with "Invalid stream name in ..." and exit code 3 and nothing lands
# outside the destination; kiv.exe a --acl stores descriptors that kiv.exe x --acl and an
# installer restore without an error. (The name rules themselves are tested natively.)
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"
payload=$work/payload
mkdir -p "$payload"
printf 'host data\n' > "$payload/host.txt"
printf 'second\n' > "$payload/a"
touch -d '2020-02-03 04:05:06' "$payload/host.txt"
chmod a-w "$payload/host.txt"

# Stream blocks go in right before the installer's end block (the last 7 bytes): after the entry
# they belong to. Each block: a stored service header named STM, the name as UTF-16LE, the data.
# The installer is changed by hand here: its integrity record (which would rightly call it
# damaged) is taken out first, as installers were before there was one.
add_streams() {  # installer, then host:stream:data triples in archive order (host must be last entry)
  python3 "$src/scripts/strip-integrity-record.py" "$1" "$1" || return 1
  python3 - "$@" <<'PY'
import sys, struct, zlib
path, streams = sys.argv[1], sys.argv[2:]
data = open(path, 'rb').read()
assert data[-7 + 2] == 0x7B, "no end block at the end"
body, end = data[:-7], data[-7:]
blocks = b''
for stream in streams:
    name, content = stream.split('=', 1)
    content = content.encode()
    extra = name.encode('utf-16-le')
    h = struct.pack('<BHH', 0x7A, 0, 0) + struct.pack('<IIBIIBBHI', len(content), len(content), 2,
        zlib.crc32(content), 0x50000000, 29, 0x30, 3, 0) + b'STM' + extra
    h = h[:3] + struct.pack('<H', len(h) + 2) + h[5:]
    blocks += struct.pack('<H', zlib.crc32(h) & 0xFFFF) + h + content
open(path, 'wb').write(body + blocks + end)
PY
}

# ---- a stream on a read-only file (the last entry), and a one-letter host ("a" is no drive).
# kiv.exe builds this one: an archive made on Windows keeps the read-only attribute.
wkiv=$(dirname "$module")/kiv.exe
if [ -e "$wkiv" ]; then
  (cd "$payload" && "$runner" "$wkiv" sfx -q -o ../streams.exe --module "$(winpath "$module")" -m0 a host.txt \
    >/dev/null 2>&1) || fail "kiv.exe sfx"
else
  (cd "$payload" && make_installer "$work/streams.exe" -m0 a host.txt) || fail "kiv sfx"
fi
add_streams "$work/streams.exe" ":extra=side data" || fail "adding streams"
"$kiv" t "$work/streams.exe" >/dev/null 2>&1 && echo "ok: kiv t accepts the stream blocks" || fail "kiv t"
mkdir -p "$work/d1"
run_driver "$work/out1" "$work/d1" "$(winpath "$work/streams.exe") -s" exit
check_eq "streams: exit code" 0 "$?"
check_eq "streams: host extracted" "host data" "$(cat "$work/d1/host.txt" 2>/dev/null)"
check_eq "streams: stream written (Wine keeps it as a file named host.txt:extra)" "side data" \
  "$(cat "$work/d1/host.txt:extra" 2>/dev/null)"
[ -e "$wkiv" ] && check_eq "streams: host read-only again" "-" "$(stat -c %A "$work/d1/host.txt" 2>/dev/null | cut -c3)"
check_eq "streams: host time put back" "$(stat -c %Y "$payload/host.txt")" "$(stat -c %Y "$work/d1/host.txt" 2>/dev/null)"

(cd "$payload" && make_installer "$work/letter.exe" -m0 host.txt a) || fail "kiv sfx"
add_streams "$work/letter.exe" ":s=on a"
mkdir -p "$work/d2"
run_driver "$work/out2" "$work/d2" "$(winpath "$work/letter.exe") -s" exit
check_eq "one-letter host: exit code" 0 "$?"
check_eq "one-letter host: .\\a:s, not the drive a:" "on a" "$(cat "$work/d2/a:s" 2>/dev/null)"

# ---- hostile names: refused, nothing outside
(cd "$payload" && make_installer "$work/evil.exe" -m0 a host.txt) || fail "kiv sfx"
add_streams "$work/evil.exe" ":..\\..\\evil=bad" ":../evil2=bad" "::\$DATA=overwrite"
mkdir -p "$work/deep/d3"
run_driver "$work/out3" "$work/deep/d3" "$(winpath "$work/evil.exe")" \
  "wait:$main" press:1 "wait:Error" shot:refused press:1 "wait:$main" text:103 press:1 exit
check_eq "hostile stream names: exit code 3" 3 "$(sed -n 's/^exit=//p' "$work/out3" | tr -d '\r')"
check_has "hostile stream names: the line" "Invalid stream name in" "$work/out3"
check_eq "hostile stream names: nothing outside" "d3" "$(ls "$work/deep")"
check_eq "hostile stream names: nothing beside the host" "a host.txt" "$(ls "$work/deep/d3" | tr '\n' ' ' | sed 's/ $//')"
check_eq "hostile stream names: the host is not overwritten" "host data" "$(cat "$work/deep/d3/host.txt")"

# ---- descriptors: kiv.exe a --acl, then kiv.exe x --acl and an installer restore them
if [ -e "$wkiv" ]; then
  (cd "$payload" && "$runner" "$wkiv" a -q --acl --streams ../acl.kiv host.txt >/dev/null 2>&1)
  check_eq "kiv.exe a --acl: exit code" 0 "$?"
  "$kiv" t "$work/acl.kiv" >/dev/null 2>&1 && echo "ok: the descriptor block reads back" || fail "kiv t acl.kiv"
  mkdir -p "$work/x"
  (cd "$work/x" && "$runner" "$wkiv" x -q --acl ../acl.kiv >/dev/null 2>&1)
  check_eq "kiv.exe x --acl: exit code" 0 "$?"
  python3 -c "import sys; d=open(sys.argv[1],'rb').read(); sys.exit(0 if b'ACL' in d else 1)" "$work/acl.kiv" \
    && echo "ok: kiv.exe a stored an ACL block" || fail "no ACL block stored"
  (cd "$payload" && "$runner" "$wkiv" sfx -q -o ../acl.exe --module "$(winpath "$module")" --acl host.txt >/dev/null 2>&1)
  mkdir -p "$work/d4"
  run_driver "$work/out4" "$work/d4" "$(winpath "$work/acl.exe") -s" exit
  check_eq "installer restoring a descriptor: exit code" 0 "$?"
fi
finish
