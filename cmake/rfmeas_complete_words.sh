#!/usr/bin/env bash
# Prints, one line per command line, what a bash completion file offers for
# its last word (a trailing blank starts a new, empty word):
#   rfmeas_complete_words.sh FILE 'dspvec gen --k' 'dspvec '
set -eu
file=$1
shift
# shellcheck source=/dev/null
source "$file"
for line in "$@"; do
  read -ra COMP_WORDS <<<"$line"
  if [[ $line == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  spec=$(complete -p "${COMP_WORDS[0]}")
  fn=${spec##*-F }
  fn=${fn%% *}
  "$fn"
  echo "${COMPREPLY[*]}"
done
