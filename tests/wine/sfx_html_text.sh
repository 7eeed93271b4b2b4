#!/usr/bin/env bash
# How the introduction and the license are shown where the system has no web browser control
# (as under Wine here): as plain text in the dialog's own control. An HTML introduction and
# license lose their markup ("</p>" an empty line, "<br>" and a heading's end a line break, entities
# become their characters); a plain
# introduction keeps its paragraphs apart, joins the lines of a paragraph and shows doubled blanks
# as one; the default introduction is the built-in list. Screenshots of each dialog are kept.
source "$(dirname "$0")/sfx_lib.bash"

payload=$work/payload
mkdir -p "$payload/App"
printf 'readme\n' > "$payload/App/readme.txt"

# ---- HTML introduction and HTML license
cat > "$work/html.txt" <<'SCRIPT'
Title=HTML Demo Setup
Text
{
<h3>Demo Application</h3>
<p>Welcome to the <b>Demo</b> setup.</p>
<p>Line one<br>Line two &amp; more &#x41;BC</p>
}
License=HTML License
{
<p><b>Terms</b>&nbsp;of use</p><p>First rule.<br>Second rule.</p>
}
SCRIPT
(cd "$payload" && make_installer "$work/html.exe" --script "$work/html.txt" App) || fail "kiv sfx html"
mkdir -p "$work/d1"
run_driver "$work/out1" "$work/d1" "$(winpath "$work/html.exe")" \
  "wait:HTML License" shot:license-html text:101 press:1 \
  "wait:HTML Demo Setup" shot:intro-html text:103 press:2 exit
check_eq "cancelled after looking" 255 "$?"
check_has "HTML license as plain text" 'text 101=Terms of use\n\nFirst rule.\nSecond rule.\n\n' "$work/out1"
check_has "HTML introduction as plain text" \
  'text 103=Demo Application\nWelcome to the Demo setup.\n\nLine one\nLine two & more ABC\n\n' "$work/out1"

# ---- plain introduction
cat > "$work/plain.txt" <<'SCRIPT'
Title=Plain Demo Setup
Text
{
Welcome to the Plain Demo.

This paragraph has  two blanks
and a second line.
}
SCRIPT
(cd "$payload" && make_installer "$work/plain.exe" --script "$work/plain.txt" App) || fail "kiv sfx plain"
mkdir -p "$work/d2"
run_driver "$work/out2" "$work/d2" "$(winpath "$work/plain.exe")" \
  "wait:Plain Demo Setup" shot:intro-plain text:103 press:1 exit
check_eq "plain introduction installs" 0 "$?"
check_has "plain introduction: paragraphs apart, lines joined" \
  'text 103=Welcome to the Plain Demo.\nThis paragraph has two blanks and a second line.' "$work/out2"
check_eq "installed" "readme" "$(cat "$work/d2/App/readme.txt" 2>/dev/null)"

# ---- the default introduction
(cd "$payload" && make_installer "$work/default.exe" App) || fail "kiv sfx default"
mkdir -p "$work/d3"
run_driver "$work/out3" "$work/d3" "$(winpath "$work/default.exe")" \
  "wait:Zolvex self-extracting archive" shot:intro-default text:103 press:2 exit
check_has "default introduction" \
  'text 103= Press Install button to start extraction.\n\nUse Browse button to select the destination folder' "$work/out3"
finish
