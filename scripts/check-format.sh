#!/usr/bin/env bash
# Fails when a C++ source of the project is not formatted by the committed .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find src server tests bench fuzz -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror $files
