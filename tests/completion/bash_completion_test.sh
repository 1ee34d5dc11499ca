#!/usr/bin/env bash
# The bash completion as a shell loads it, one check a call:
#   bash bash_completion_test.sh CHECK COMPLETION KESTRO BUILD_DIR
# words      the completion, loaded in bash --norc, answers each line of a
#            table of command lines with the words it should, in a scratch
#            board: the options, /D, /L with the logs the directory holds,
#            and under -C DIR or --directory=DIR the logs of DIR
# options    every option that kestro --help lists is offered
# installed  cmake --install puts it where bash-completion looks for it
set -u
CHECK=$1 COMPLETION=$(realpath "$2") KESTRO=$(realpath "$3") BUILD=$4
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0

fail() {
  echo "FAIL $*"
  FAILURES=$((FAILURES + 1))
}

finish() {
  echo "$FAILURES failed"
  [ "$FAILURES" -eq 0 ]
  exit
}

# complete_line WORD...: what the completion offers for the last word of
# "kestro WORD...", run in the current directory in a bash that read no
# start-up file; one word a line, sorted.
complete_line() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=(kestro "$@")
    COMP_CWORD=$#
    COMP_LINE="kestro $*"
    COMP_POINT=${#COMP_LINE}
    _kestro kestro "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$COMPLETION" "$@" | sort
}

# A board with logs 1, 17 and 250, and names that are no log of /L; beside
# it "other", with log 5, and "my board", with log 9.
make_boards() {
  mkdir -p "$WORK/board/other" "$WORK/board/my board" "$WORK/board/sub dir"
  cd "$WORK/board" || exit 1
  touch ACTIVITY.001 ACTIVITY.017 ACTIVITY.250 ACTIVITY.251 ACTIVITY.01 \
    ACTIVITY.0012 activity.002 ACTIVITY.001.old
  touch other/ACTIVITY.005 "my board/ACTIVITY.009"
}

# expect WHAT EXPECTED WORD...: EXPECTED is the offered words, "|" between
# them, in sorted order.
expect() {
  what=$1 expected=$2
  shift 2
  got=$(complete_line "$@" | paste -sd '|')
  [ "$got" = "$expected" ] || fail "$what: offered [$got], not [$expected]"
}

check_words() {
  make_boards
  loaded=$(bash --norc --noprofile -c 'source "$1"; complete -p kestro' \
    completion "$COMPLETION")
  [ "$loaded" = "complete -F _kestro kestro" ] ||
    fail "complete -p kestro: $loaded"
  expect "long options" "--directory=|--dry-run" --d
  expect "--quiet-days" "--quiet-days=" /D30 --qu
  expect "--archive" "--archive|--archive=" --ar
  expect "--keep-months" "--keep-months=" --archive /D30 --ke
  expect "--verify" "--verbose|--verify|--version" --ver
  expect "nothing for the months" "" --keep-months = ""
  expect "/L, the logs here" "/L1|/L17|/L250" /D30 /L
  expect "/L1, the logs that begin so" "/L1|/L17" /L1
  expect "-l in its own case" "-l1|-l17|-l250" -l
  expect "/l in its own case" "/l1|/l17|/l250" /l
  expect "the days" "/D30|/D365" -n /D3
  expect "-C DIR" "/L5" -C other /L
  expect "-C with a quoted blank" "/L9" -C '"my board"' /L
  expect "-C with an escaped blank" "/L9" -C 'my\ board' /L
  expect "--directory=DIR in one word" "/L5" --directory=other /L
  expect "--directory=DIR split at =" "/L5" --directory = other /L
  expect "--directory DIR" "-L5" --directory other -L
  expect "the last directory counts" "/L9" -C other -C "'my board'" /L
  expect "the directory after -C" "my board|other|sub dir" -C ""
  expect "the directory after --directory=" "other" --directory = o
  expect "nothing for the seconds" "" --wait = ""
  expect "a directory that does not exist" "" -C nowhere /L
  # What is typed is never run.
  expect "a command in the directory" "" -C '$(touch ran)' /L
  expect "a command in backquotes" "" -C '`touch ran`' /L
  [ ! -e ran ] && [ ! -e other/ran ] || fail "a word on the line was run"
  everything=$(complete_line "" | paste -sd ' ')
  for word in --all --quiet-days= /D /? /L1 /L17 /L250; do
    case " $everything " in
      *" $word "*) ;;
      *) fail "an empty word: $word is not offered in [$everything]" ;;
    esac
  done
  finish
}

check_options() {
  offered=$(complete_line - | paste -sd ' ')
  listed=$("$KESTRO" --help | grep -o -E -e '(^|[ ,])--?[a-zA-Z][a-z-]*=?' |
    sed -E 's/^[ ,]//' | grep -v -x -e '-[dDlL]' | sort -u)
  [ -n "$listed" ] || fail "kestro --help lists no option"
  for option in $listed; do
    case " $offered " in
      *" $option "*) ;;
      *) fail "kestro --help lists $option, which is not offered" ;;
    esac
  done
  finish
}

check_installed() {
  cmake --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.out" 2>&1 ||
    fail "cmake --install: $(cat "$WORK/install.out")"
  installed=$WORK/prefix/share/bash-completion/completions/kestro
  if [ ! -f "$installed" ]; then
    fail "not installed as share/bash-completion/completions/kestro"
  else
    cmp -s "$installed" "$COMPLETION" || fail "the installed file differs"
    [ "$(stat -c %a "$installed")" = 644 ] ||
      fail "installed with mode $(stat -c %a "$installed")"
  fi
  finish
}

case $CHECK in
  words) check_words ;;
  options) check_options ;;
  installed) check_installed ;;
  *) echo "unknown check: $CHECK" >&2; exit 2 ;;
esac
