# bash completion for kwfs: commands, their options, the values of the
# options that take a fixed set, time zone names from the system's tz
# database for --tz, and paths elsewhere.
#
# Installed as share/bash-completion/completions/kwfs, where bash-completion
# loads it the first time kwfs is completed; or source it from ~/.bashrc.

_kwfs_commands="scan name disk uri smart check export recover bundle verify at serve"
_kwfs_global="-h --help --version --color"

# The options of a command, as its --help lists them.
_kwfs_options() {
  case $1 in
    scan) echo "-h --help --channel --stream --from --to --type --min-gap --summary --tz --json --gaps-only --svg --html --expect --expect-file --now --metrics --recorder --state" ;;
    name) echo "-h --help --tz --json" ;;
    uri) echo "-h --help --json" ;;
    disk) echo "-h --help --build --json" ;;
    smart) echo "-h --help --out --picture --size --json" ;;
    check) echo "-h --help --channel --stream --from --to --type --tz --min-gap --tolerance --read --decode --json --svg --html --expect --expect-file --now --metrics --recorder --state" ;;
    recover) echo "-h --help -o --output --reference --force --json --channel --stream --from --to --tz" ;;
    at) echo "-h --help --channel --stream --tz --json" ;;
    serve) echo "-h --help --channel --stream --tz --bind --port --out --cache-mb --open" ;;
    export) echo "-h --help --channel --stream --from --to --tz -o --out --gaps --min-gap --force --manifest --json" ;;
    bundle) echo "-h --help --channel --stream --from --to --tz --min-gap -o --out --case --operator --note --recover --sign" ;;
    verify) echo "-h --help --key --json" ;;
  esac
}

# Options of any command that take a value: the word after them is that value.
_kwfs_takes_value() {
  case $1 in
    --color | --channel | --stream | --from | --to | --type | --min-gap | --summary | --tz | --svg | --build | --out | \
      -o | --picture | --size | --gaps | --manifest | --tolerance | --html | \
      --output | --reference | --expect | --expect-file | --now | --metrics | --recorder | --state | --case | --operator | --note | --sign | --key | \
      --bind | --port | --cache-mb) return 0 ;;
  esac
  return 1
}

# Zone names below the tz database that start with $1: folders end in '/'
# and are completed further. The database's own files (tables, leap
# seconds, the posix/ and right/ copies) are no zone names: those start
# with a lower-case letter or hold a dot.
_kwfs_zones() {
  local base=${TZDIR:-/usr/share/zoneinfo} p name
  [[ -d $base ]] || return
  local IFS=$'\n'
  for p in $(compgen -f -- "$base/$1"); do
    name=${p#"$base"/}
    [[ ${name##*/} == [A-Z]* && ${name##*/} != *.* ]] || continue
    if [[ -d $p ]]; then COMPREPLY+=("$name/"); else COMPREPLY+=("$name"); fi
  done
  compopt -o nospace 2>/dev/null
}

_kwfs_files() {
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  COMPREPLY+=($(compgen -${1:-f} -- "$2"))
}

_kwfs() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= cmd= i w
  COMPREPLY=()
  # The command is the first word that is neither an option nor a value.
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [[ $w == -* ]]; then
      # A value follows as the next word, or after '=' (--tz=UTC).
      if _kwfs_takes_value "$w"; then
        [[ ${COMP_WORDS[i + 1]-} == = ]] && ((i++))
        ((i++))
      fi
    elif [[ -z $cmd ]]; then
      cmd=$w
    fi
  done
  ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  [[ $prev == = && COMP_CWORD -gt 2 ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}
  # --build takes two values: a type, then a host path.
  if [[ $cmd == disk && COMP_CWORD -gt 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --build ]]; then
    _kwfs_files d "$cur"
    return
  fi

  case $prev in
    --color) COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
    --summary) COMPREPLY=($(compgen -W "day hour" -- "$cur")); return ;;
    --type) COMPREPLY=($(compgen -W "T A M H N" -- "$cur")); return ;;
    --gaps) COMPREPLY=($(compgen -W "split keep" -- "$cur")); return ;;
    --build) COMPREPLY=($(compgen -W "STD ATA FAT 1 2 5" -- "$cur")); return ;;
    --tz) _kwfs_zones "$cur"; return ;;
    --channel | --stream | --from | --to | --min-gap | --size | --tolerance | --expect | --now | --recorder | --case | --operator | --note | \
      --bind | --port | --cache-mb) return ;;
    --out) [[ $cmd == smart || $cmd == bundle || $cmd == serve ]] && _kwfs_files d "$cur" || _kwfs_files f "$cur"; return ;;
    --output) _kwfs_files d "$cur"; return ;;
    -o) [[ $cmd == recover || $cmd == bundle ]] && _kwfs_files d "$cur" || _kwfs_files f "$cur"; return ;;
    --svg | --html | --picture | --manifest | --reference | --expect-file | --metrics | --state | --sign | --key) _kwfs_files f "$cur"; return ;;
  esac

  if [[ $cur == -* ]]; then
    if [[ -z $cmd ]]; then
      COMPREPLY=($(compgen -W "$_kwfs_global" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(_kwfs_options "$cmd") --color" -- "$cur"))
    fi
  elif [[ -z $cmd ]]; then
    COMPREPLY=($(compgen -W "$_kwfs_commands help" -- "$cur"))
  else
    case $cmd in
      help) [[ ${COMP_WORDS[COMP_CWORD - 1]} == help ]] && COMPREPLY=($(compgen -W "$_kwfs_commands" -- "$cur")) ;;
      scan | check | export | bundle | at | serve) _kwfs_files d "$cur" ;;  # disk roots
      verify) _kwfs_files d "$cur" ;;                          # a bundle folder
      recover) _kwfs_files f "$cur" ;;                # damaged files or disk roots
      name | uri) ;;                          # names and URIs, not paths
      *) _kwfs_files f "$cur" ;;
    esac
  fi
}

complete -F _kwfs kwfs
