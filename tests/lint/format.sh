#!/usr/bin/env bash
# Fails when a C++ source of the project differs from .clang-format; skipped (77) without
# clang-format. `clang-format -i FILE` mends a file.
set -u
root=${1:?usage: format.sh PROJECT_DIR}
cd "$root" || exit 1
command -v clang-format >/dev/null 2>&1 || { echo "clang-format not found"; exit 77; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null)
if ((${#files[@]} == 0)); then
  mapfile -t files < <(find lib src tests fuzz tools -name '*.cpp' -o -name '*.h' | grep -v node_modules)
fi
clang-format --dry-run -Werror "${files[@]}"
