#!/usr/bin/env bash
# Fails, naming each file, when a C++ file of the project differs from what .clang-format makes
# of it. Usage: check_format.sh SOURCE_DIR [CLANG_FORMAT]
set -euo pipefail
root=$1
tool=${2:-clang-format}
cd "$root"
unformatted=()
while IFS= read -r -d '' file; do
    if ! "$tool" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done < <(find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${unformatted[@]}"
    echo "run: $tool -i --style=file ${unformatted[*]}" >&2
    exit 1
fi
echo "every C++ file is formatted"
