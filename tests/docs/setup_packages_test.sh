#!/usr/bin/env bash
# The command-line build's set-up installs the package of every file its tests need from the
# system: the GBK and UTF-8 character maps and the zh_CN locale source that localedef makes the
# test locales from, the formatter of the manual pages, and the Public Suffix List that the
# build reads. A minimal machine set up with --cli then passes them.
set -euo pipefail
source_dir=$1
shift
wanted=$(bash "$source_dir/scripts/setup.sh" --cli --list)
status=0
for file in "$@"; do
  package=$(dpkg-query -S "$file" | head -n 1 | cut -d: -f1)
  if ! grep -qx "$package" <<<"$wanted"; then
    echo "setup.sh --cli leaves out $package, which holds $file" >&2
    status=1
  fi
done
exit $status
