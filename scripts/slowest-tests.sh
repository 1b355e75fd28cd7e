#!/usr/bin/env bash
# Usage: slowest-tests.sh JUNIT_FILE [COUNT]
# The slowest ctest entries of a run (ctest --output-junit), so a test that
# grows is seen when it does.
set -eu
file="$1"
count="${2:-10}"
[ -f "$file" ] || { echo "slowest-tests: no $file" >&2; exit 0; }
echo "The ${count} slowest test entries (seconds):"
grep -o '<testcase name="[^"]*" classname="[^"]*" time="[^"]*" status="[^"]*"' "$file" |
  sed -E 's/<testcase name="([^"]*)" classname="[^"]*" time="([^"]*)" status="([^"]*)"/\2 \1 \3/' |
  sort -g -r | head -n "$count" |
  awk '{ printf "%9.1f  %s%s\n", $1, $2, ($3 == "run" ? "" : "  (" $3 ")") }'
