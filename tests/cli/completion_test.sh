#!/usr/bin/env bash
# The bash completion of lirabo-cli, driven as bash drives it: COMP_WORDS and COMP_CWORD set,
# the function called, COMPREPLY read. File names with spaces stay whole (of the lists, the
# results folder and the journals), the values of the options with a fixed set are offered in
# both the `--opt value` and `--opt=value` forms (with '=' a word break, as by default, and
# without), and the options offered are --help's own.
#
#   completion_test.sh COMPLETION_FILE LIRABO_CLI
set -uo pipefail
completion=$1
cli=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion"

folder=$(mktemp -d)
homes=$(mktemp -d)
trap 'rm -rf "$folder" "$homes"' EXIT
# The program asked for its --help keeps its own files here, not in the user's folders.
mkdir "$homes/cache" "$homes/config" "$homes/state"
export XDG_CACHE_HOME=$homes/cache XDG_CONFIG_HOME=$homes/config XDG_STATE_HOME=$homes/state
cd "$folder" || exit 1
touch "my list.txt" "other.txt" "Lirabo 域名查询系统1.txt" "lirabo-cli-20270104-120000-42.journal"
mkdir "my finds" "other finds"

status=0
# check "WORDS..." EXPECTED...: completes the last of WORDS and compares COMPREPLY, sorted.
check() {
  local words=$1
  shift
  read -r -a COMP_WORDS <<<"$words"
  [[ $words == *" " ]] && COMP_WORDS+=("")  # completing a new, empty word
  COMP_WORDS[0]=$cli
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _lirabo_cli
  local got expected
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  expected=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$expected" ]]; then
    echo "completing '$words': got [${got//$'\n'/|}], expected [${expected//$'\n'/|}]" >&2
    status=1
  fi
}

# File names with spaces, one word each (the words are split on spaces above, so the file part
# is given without them).
check "lirabo-cli -f my" "my list.txt" "my finds"
check "lirabo-cli --from Lirabo" "Lirabo 域名查询系统1.txt"
check "lirabo-cli --output-dir my" "my finds"
check "lirabo-cli --output-dir " "my finds" "other finds"
# Fixed sets: --opt value, then --opt=value split at '=' (bash's default word breaks)...
check "lirabo-cli --format t" text tsv
check "lirabo-cli --format " text tsv jsonl
check "lirabo-cli --protocol " whois rdap both
check "lirabo-cli --format = j" jsonl
check "lirabo-cli --format =" text tsv jsonl
# ... and given whole, when '=' is no word break.
check "lirabo-cli --format=t" --format=text --format=tsv
check "lirabo-cli --protocol=r" --protocol=rdap
check "lirabo-cli --from=my" "--from=my list.txt" "--from=my finds"
# The journals: --journal FILE, and --resume's FILE in both forms; without a file, --resume is
# followed by the next option.
check "lirabo-cli --journal my" "my list.txt" "my finds"
check "lirabo-cli --journal=lirabo-cli" "--journal=lirabo-cli-20270104-120000-42.journal"
check "lirabo-cli --resume lirabo-cli" "lirabo-cli-20270104-120000-42.journal"
check "lirabo-cli --resume my" "my list.txt" "my finds"
check "lirabo-cli --resume=lirabo-cli" "--resume=lirabo-cli-20270104-120000-42.journal"
check "lirabo-cli --resume = my" "my list.txt" "my finds"
check "lirabo-cli --resume --th" --threads
# A value without a fixed set: nothing offered; an option without a value: the operand.
check "lirabo-cli --threads " 
check "lirabo-cli --list " 
check "lirabo-cli --f" --format --from
check "lirabo-cli --l" --list --limit

# Every option of --help is offered, and no other.
help_options=$("$cli" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' |
  sort -u)
read -r -a COMP_WORDS <<<"lirabo-cli -"
COMP_WORDS[0]=$cli
COMP_CWORD=1
_lirabo_cli
offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u)
if [[ $offered != "$help_options" ]]; then
  echo "offered options differ from --help's:" >&2
  diff <(echo "$offered") <(echo "$help_options") >&2
  status=1
fi
exit $status
