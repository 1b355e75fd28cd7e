#!/usr/bin/env bash
# Fails when a C++ source of the repository drifts from .clang-format, and
# lists the files; `clang-format -i` on them mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
fi
drift=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error)' | cut -d: -f1 | sort -u || true)
if [ -n "$drift" ]; then
  echo "These files drift from .clang-format (run clang-format -i on them):"
  printf '  %s\n' $drift
  exit 1
fi
echo "${#files[@]} files follow .clang-format"
