#!/usr/bin/env bash
# The licence as every reader meets it: LICENSE is the MIT licence; the Debian copyright file
# gives the SPDX line and MIT for the program's files; the Windows zip carries LICENSE.txt and
# its read-me the SPDX line; the public-suffix tables are MPL-2.0 there and in the zip; and
# each test fixture taken from another project is covered by a Files stanza of the copyright
# file with the licence that the fixtures' table gives it.
set -euo pipefail
set -f  # the Files patterns of the copyright file are matched, never expanded
src=$1
status=0
fail() { echo "$*" >&2; status=1; }

head -n 1 "$src/LICENSE" | grep -qx 'MIT License' || fail "LICENSE is not the MIT licence"
copyright="$src/pkg/copyright"
grep -q 'SPDX-License-Identifier: MIT' "$copyright" || fail "no SPDX line in pkg/copyright"
grep -q 'SPDX-License-Identifier: MIT' "$src/res/readme-zh.txt" || fail "no SPDX line in the zip's read-me"
grep -q 'LICENSE.*LICENSE.txt' "$src/cmake/package-windows.cmake" || fail "the zip carries no LICENSE.txt"

# The licence of the stanza whose Files pattern matches $1 last (DEP-5: the last match wins).
licence_of() {
  local file=$1 licence="" pattern
  while IFS=$'\t' read -r patterns stanza_licence; do
    for pattern in $patterns; do
      # shellcheck disable=SC2053
      [[ $file == $pattern ]] && licence=$stanza_licence
    done
  done < <(awk 'BEGIN { RS = ""; FS = "\n" }
                /^Files:/ { files = ""; lic = ""
                            for (i = 1; i <= NF; i++) {
                              if ($i ~ /^Files:/) files = substr($i, 8)
                              if ($i ~ /^License:/) lic = substr($i, 10)
                            }
                            print files "\t" lic }' "$copyright")
  echo "$licence"
}

[ "$(licence_of cli/cli_main.cpp)" = MIT ] || fail "the program's files are not MIT in pkg/copyright"
# The public-suffix tables compiled into the programs: MPL-2.0, as the list is; the zip carries
# the list's copyright file and its read-me names it.
[ "$(licence_of net/public_suffix_data.cpp)" = MPL-2.0 ] || fail "the public-suffix tables are not MPL-2.0 in pkg/copyright"
grep -q 'publicsuffix/copyright.*LICENSE-publicsuffix.txt' "$src/cmake/package-windows.cmake" || fail "the zip carries no LICENSE-publicsuffix.txt"
grep -q 'LICENSE-publicsuffix.txt' "$src/res/readme-zh.txt" || fail "the zip's read-me names no LICENSE-publicsuffix.txt"
fixtures=0
while IFS='|' read -r _ file _ _ licence _; do
  file=$(echo "$file" | xargs)
  licence=$(echo "$licence" | xargs)
  [[ $file == *.txt ]] || continue
  fixtures=$((fixtures + 1))
  [ -f "$src/tests/fixtures/whois/$file" ] || fail "no fixture $file"
  got=$(licence_of "tests/fixtures/whois/$file")
  [ "$got" = "$licence" ] || fail "tests/fixtures/whois/$file: pkg/copyright says '$got', the table $licence"
done < "$src/tests/fixtures/whois/README.md"
[ "$fixtures" -gt 0 ] || fail "no fixtures found in the table"
exit $status
