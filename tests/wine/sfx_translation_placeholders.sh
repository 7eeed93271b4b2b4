#!/usr/bin/env bash
# A translation whose entries take other placeholders than the texts they translate: kiv sfx
# refuses such a block, naming the entry; and in an installer that holds one anyway (the block
# changed after it was built) the module shows the original text instead of passing the
# translation to a formatting function: the silent run ends normally.
source "$(dirname "$0")/sfx_lib.bash"

payload=$work/payload
mkdir -p "$payload/App"
printf 'data\n' > "$payload/App/data.txt"
"$kiv" sfx --lang-template > "$work/template.txt"
extracting=$(awk '/^; message 101\r?$/{getline; print substr($0,1,8); exit}' "$work/template.txt")
open_key=$(awk '/^; message 109\r?$/{getline; print substr($0,1,8); exit}' "$work/template.txt")

# kiv sfx --lang: refused, each entry named by its key.
printf '%s="Entpacke %%s nach %%s"\n%s="%%n%%n%%n%%n"\n' "$extracting" "$open_key" > "$work/bad.txt"
(cd "$payload" && "$kiv" sfx -q -o "$work/bad.exe" --module "$module" --lang "$work/bad.txt" App) >"$work/sfx.log" 2>&1
check_eq "kiv sfx refuses the block" 2 "$?"
check_has "the first entry named" "entry $extracting \"Entpacke %s nach %s\" does not have the placeholders" "$work/sfx.log"
check_has "the second entry named" "entry $open_key \"%n%n%n%n\"" "$work/sfx.log"
[ -e "$work/bad.exe" ] && fail "an installer was written" || echo "ok: no installer written"

# The same entries put into a built installer after it was built: "XX" becomes "%s", "XX %s XX"
# becomes "%n%n%n%n".
printf '%s="Entpacke %%s nach XX"\n%s="XX %%s XX"\n' "$extracting" "$open_key" > "$work/good.txt"
(cd "$payload" && make_installer "$work/setup.exe" --lang "$work/good.txt" App) || fail "kiv sfx --lang"
python3 - "$work/setup.exe" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
data = data.replace(b'nach XX"', b'nach %s"', 1).replace(b'"XX %s XX"', b'"%n%n%n%n"', 1)
open(path, "wb").write(data)
PY
grep -qa 'nach %s"' "$work/setup.exe" || fail "the installer was not changed"
mkdir -p "$work/dest"
run_driver "$work/out" "$work/dest" "$(winpath "$work/setup.exe") -s" exit
check_eq "silent run with the changed block exits with 0" 0 "$?"
check_eq "the file is there" "data" "$(cat "$work/dest/App/data.txt" 2>/dev/null)"
finish
