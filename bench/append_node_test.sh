#!/bin/sh
# The node's command line: every word that starts with "--" is an option,
# so a mistyped option or --help never becomes the name of a log that the
# node then appends to for ever.
#   sh append_node_test.sh path/to/kestro_append_node
set -u
NODE=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

# expect STATUS STREAM ARGUMENT...: the node ends at once with STATUS, its
# usage on STREAM (out or err), and creates no file.
expect() {
  want=$1 stream=$2
  shift 2
  timeout 5 "$NODE" "$@" >out 2>err
  got=$?
  [ "$got" = "$want" ] || fail "'$*' exited $got, expected $want"
  grep -q '^usage: kestro_append_node' "$stream" ||
    fail "'$*' printed no usage on std$stream"
  leftover=$(ls | grep -v -x -e out -e err)
  [ -z "$leftover" ] || fail "'$*' created $leftover"
  rm -f -- out err
}

expect 0 out --help
expect 0 out --node 2 --help
expect 2 err --every-us
expect 2 err --bogus 5 LOG
expect 2 err --node 1
expect 2 err
expect 2 err --how sideways LOG

# --check: a mark at the very end is the file's end; one inside is a fault.
line='     NODE 1 appended line 1\r\n'
printf "$line\032" >LOG
"$NODE" --check 1 LOG >out 2>&1 || fail "--check refused a trailing mark: $(cat out)"
printf "\032$line" >LOG
"$NODE" --check 1 LOG >out 2>&1 && fail "--check took an inner mark"
grep -q 'end-of-file marks inside' out || fail "--check named no inner mark"
rm -f LOG out

timeout 5 "$NODE" --check 0 --node 1 LOG >/dev/null 2>&1
status=$?
[ "$status" != 124 ] || fail "--check 0 LOG did not end"

echo "append_node: $FAILURES failed"
[ "$FAILURES" -eq 0 ]
