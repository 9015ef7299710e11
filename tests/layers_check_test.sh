#!/usr/bin/env bash
# scripts/check-layers passes on the real tree, and on a copy of it refuses each include planted
# against the layers (naming file, line and include) while letting the allowed ones through.
#   layers_check_test.sh CHECK_LAYERS SOURCE_ROOT
set -euo pipefail
check=$1
root=$2

if ! output=$("$check" "$root" 2>&1); then
    echo "FAIL: the real tree does not keep to the layers:"
    echo "$output"
    exit 1
fi

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(
    cd "$root"
    find platform text web pattern settings collect archive export app cli tools tests bench \
        -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null |
        xargs -0 cp --parents -t "$copy"
)

# file in the copy | include planted on its second line | what the refusal says ("" allowed)
cases=(
    'text/planted.h|#include "collect/collection_engine.h"|text/ lies below collect/'
    'platform/planted.cpp|#include "text/split.h"|platform/ lies below text/'
    'web/planted.cpp|#include "pattern/regex_object.h"|siblings'
    'settings/planted.cpp|#include "web/http_request.h"|siblings'
    'cli/planted.cpp|#include "app/main_window.h"|siblings'
    'export/planted.h|#include "cli/options.h"|export/ lies below cli/'
    'collect/planted.cpp|#include "pattern/detail/regex_engine.h"|pattern/detail/ is private'
    'tests/planted.cpp|#include "text/detail/characters.h"|text/detail/ is private'
    'collect/planted.cpp|#include <QString>|Qt'
    'archive/planted.cpp|#include "tools/fakeportal_process.h"|only its tests'
    'text/tests/planted.cpp|#include "text/detail/characters.h"|'
    'pattern/planted.cpp|#include "pattern/detail/regex_engine.h"|'
    'export/planted.cpp|#include "archive/archive.h"|'
    'app/planted.cpp|#include "export/export_rows.h"|'
    'app/planted.cpp|#include <QWidget>|'
    'bench/planted.cpp|#include <QWidget>|'
    'collect/tests/planted.cpp|#include "tools/fakeportal_process.h"|'
    'tools/planted.cpp|#include "cli/options.h"|'
)

failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r file include refusal <<<"$entry"
    mkdir -p "$(dirname "$copy/$file")"
    printf '#pragma once\n%s\n' "$include" >"$copy/$file"
    status=0
    output=$("$check" "$copy" 2>&1) || status=$?
    rm "$copy/$file"
    if [ -z "$refusal" ]; then
        if [ "$status" -ne 0 ]; then
            echo "FAIL: $file with $include was refused (exit $status):"
            echo "$output"
            failed=1
        fi
    elif [ "$status" -ne 1 ] || ! grep -qF "$file:2: $include: " <<<"$output" ||
        ! grep -qF "$refusal" <<<"$output"; then
        echo "FAIL: $file with $include was not refused as \"$refusal\" (exit $status):"
        echo "$output"
        failed=1
    fi
done
exit "$failed"
