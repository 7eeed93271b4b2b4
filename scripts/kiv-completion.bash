# Bash completion for kiv: commands, each command's options, and files.
# Load it with: source scripts/kiv-completion.bash
_kiv() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "a l t x sfx --help" -- "$cur"))
    return
  fi
  local pack="-m0 -m1 -m2 -m3 -m4 -m5 -s --keep-order -mt -p -hp --crypt-version -v --old-volume-names -z
    -mc:ppm -mc:lz --no-filters --no-verify --acl --streams -L --follow-links -x -q --stdin-name"
  local options
  case ${COMP_WORDS[1]} in
    a) options=$pack ;;
    l) options="-p --json --decode" ;;
    t) options="-p -q" ;;
    x) options="-o -p -y -n -q --stdout -so --keep-special-bits --acl" ;;
    sfx) options="$pack -o --script --intro --license --license-title --codepage --strict --all-times --lang
      --module --icon --version-info --execution-level --lang-template --resources --help" ;;
    *) return ;;
  esac
  case $prev in
    -o) if [ "${COMP_WORDS[1]}" = x ]; then COMPREPLY=($(compgen -d -- "$cur")); else COMPREPLY=($(compgen -f -- "$cur")); fi
        return ;;
    -p|-hp|-mt|-v|--crypt-version|--license-title|--codepage|--version-info|--stdin-name) return ;;
    --execution-level) COMPREPLY=($(compgen -W "asInvoker highestAvailable requireAdministrator" -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _kiv kiv
