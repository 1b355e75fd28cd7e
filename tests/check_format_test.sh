#!/usr/bin/env bash
# Usage: check_format_test.sh SOURCE_DIR
# The format check fails, saying why, on a machine without clang-format,
# instead of passing without having looked at a file.
set -uo pipefail
source_dir="$1"
tools=$(mktemp -d /tmp/vesk_no_clang_format_XXXXXX)
trap 'rm -rf "$tools"' EXIT
# Every program of the system but clang-format, linked in one call: a
# process per program took minutes on a loaded machine.
programs=()
for program in /usr/local/bin/* /usr/bin/* /bin/*; do
  case "${program##*/}" in clang-format*) continue ;; esac
  programs+=("$program")
done
ln -s "${programs[@]}" "$tools/" 2>/dev/null  # a name in two folders keeps its first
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
