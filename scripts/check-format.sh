#!/usr/bin/env bash
# Fails when a C++ source of the repository drifts from .clang-format, and
# lists the files; `clang-format -i` on them mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is missing, so the format cannot be checked (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if git rev-parse --git-dir >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
else
  mapfile -t files < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
fi
# Drift is reported as warnings with a zero exit code; any other failure
# (an unreadable .clang-format, say) fails the check with its own text.
if ! report=$(clang-format --dry-run "${files[@]}" 2>&1); then
  echo "clang-format failed:" >&2
  echo "$report" >&2
  exit 1
fi
drift=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error)' <<<"$report" | cut -d: -f1 | sort -u || true)
if [ -n "$drift" ]; then
  echo "These files drift from .clang-format (run clang-format -i on them):"
  printf '  %s\n' $drift
  exit 1
fi
echo "${#files[@]} files follow .clang-format"
