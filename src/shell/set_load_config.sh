#!/usr/bin/env bash
# set_load_config.sh EXE MAP: points the load-configuration entry of the linked module's header
# at the module's load-configuration record (load_config.cpp), found by its name in the linker's
# map. This linker version does not fill the entry itself. Fails when the record or the header is
# not as expected, so that a module without it is never shipped.
set -euo pipefail
exe=$1
map=$2

u32() { od -An -tu4 -j "$1" -N4 "$exe" | tr -d ' '; }
u16() { od -An -tu2 -j "$1" -N2 "$exe" | tr -d ' '; }
put32() {  # offset value: writes a little-endian 32-bit value in place
  local v=$2
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))" |
    dd of="$exe" bs=1 seek="$1" conv=notrunc status=none
}

base=$(awk '$2 == "__image_base__" && $3 == "=" {print $1; exit}' "$map")
record=$(awk '$2 == "_load_config_used" || $2 == "__load_config_used" {print $1; exit}' "$map")
[ -n "$base" ] && [ -n "$record" ] || { echo "set_load_config: no load configuration record in $map" >&2; exit 1; }
rva=$((record - base))

pe=$(u32 60)
[ "$(u32 "$pe")" = 17744 ] || { echo "set_load_config: $exe is no PE image" >&2; exit 1; }  # "PE\0\0"
optional=$((pe + 24))
case $(u16 "$optional") in
  267) directories=$((optional + 96)) ;;   # PE32
  523) directories=$((optional + 112)) ;;  # PE32+
  *) echo "set_load_config: unknown optional header in $exe" >&2; exit 1 ;;
esac
[ "$(u32 $((directories - 4)))" -gt 10 ] ||
  { echo "set_load_config: $exe has no load-configuration entry" >&2; exit 1; }
entry=$((directories + 10 * 8))

# The record's file offset, through the section that holds it; its first field is its size.
sections=$((optional + $(u16 $((pe + 20)))))
count=$(u16 $((pe + 6)))
offset=""
for ((i = 0; i < count; i++)); do
  s=$((sections + i * 40))
  vsize=$(u32 $((s + 8))); va=$(u32 $((s + 12))); raw=$(u32 $((s + 20)))
  if [ "$rva" -ge "$va" ] && [ "$rva" -lt $((va + vsize)) ]; then offset=$((raw + rva - va)); fi
done
[ -n "$offset" ] || { echo "set_load_config: record outside every section" >&2; exit 1; }
size=$(u32 "$offset")
[ "$size" = 64 ] || [ "$size" = 96 ] || { echo "set_load_config: unexpected record size $size" >&2; exit 1; }

put32 "$entry" "$rva"
put32 $((entry + 4)) "$size"
[ "$(u32 "$entry")" = "$rva" ] && [ "$(u32 $((entry + 4)))" = "$size" ] ||
  { echo "set_load_config: could not write $exe" >&2; exit 1; }
