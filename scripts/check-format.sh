#!/usr/bin/env bash
# Fails when a C++ source of ours differs from what clang-format makes of it (.clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing" >&2; exit 1; }
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
echo "check-format: every C++ file is formatted"
