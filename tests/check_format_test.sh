#!/usr/bin/env bash
# Usage: check_format_test.sh SOURCE_DIR
# The format check fails, saying why, on a machine without clang-format,
# instead of passing without having looked at a file.
set -uo pipefail
source_dir="$1"
tools=$(mktemp -d /tmp/vesk_no_clang_format_XXXXXX)
trap 'rm -rf "$tools"' EXIT
# Every program of the system but clang-format.
for program in /usr/local/bin/* /usr/bin/* /bin/*; do
  name=$(basename "$program")
  case "$name" in clang-format*) continue ;; esac
  [ -e "$tools/$name" ] || ln -s "$program" "$tools/$name"
done
output=$(PATH="$tools" bash "$source_dir/scripts/check-format.sh" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "FAIL: the check passed without clang-format: $output"
  exit 1
fi
if ! grep -q "clang-format" <<<"$output"; then
  echo "FAIL: the check failed without naming clang-format: $output"
  exit 1
fi
echo "ok: $output"
