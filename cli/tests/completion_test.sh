#!/usr/bin/env bash
# The bash completions of the command-line programs: what a Tab offers at typical places.
#   completion_test.sh DIST_DIR
set -u
dist=$1
failures=0

# expect SCRIPT FUNCTION "WORDS..." "EXPECTED": completes the last of WORDS.
expect() {
    local script=$1 function=$2 words=$3 expected=$4
    (
        # shellcheck source=/dev/null
        source "$dist/$script"
        read -r -a COMP_WORDS <<<"$words"
        [[ $words == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        "$function"
        echo "${COMPREPLY[*]}"
    ) >"$work/out"
    local got
    got=$(cat "$work/out")
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$words' offers '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/saves" "$work/saves/more"
touch "$work/saves/tidewell-archive.sqlite" "$work/saves/notes.txt" "$work/saves/with blank.txt"
cd "$work/saves" || exit 1

cases=(
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --p|--pages --per-file --preview"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --save-dir |more"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --pages |"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --utf8 n|notes.txt"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --m|--min --max --max-rate"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --jobs |1 2 4 8 16"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --shard |"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --max-rate 2 --j|--jobs"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --archive t|tidewell-archive.sqlite"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect -j |1 2 4 8 16"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --jobs = |1 2 4 8 16"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --save-dir = m|more"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect -- --p|"
    "tidewell-collect.bash|_tidewell_collect|tidewell-collect --q|--quiet"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive |list export render reindex --help --version"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive export --format |jsonl csv xlsx"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive export --b|--bom"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive export --p|--package"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive export --s|--search"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive export --search |"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive list --|--json --help"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive render --u|--utf8"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive render --save-dir |more"
    "tidewell-archive.bash|_tidewell_archive|tidewell-archive list |tidewell-archive.sqlite more"
)
for case in "${cases[@]}"; do
    IFS='|' read -r script function words expected <<<"$case"
    expect "$script" "$function" "$words" "$expected"
done
# A file name with a blank is one candidate, not two.
(
    # shellcheck source=/dev/null
    source "$dist/tidewell-collect.bash"
    COMP_WORDS=(tidewell-collect --utf8 w)
    COMP_CWORD=2
    COMPREPLY=()
    _tidewell_collect
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == "with blank.txt" ]]
) || {
    echo "FAIL: a file name with a blank is not offered whole"
    failures=$((failures + 1))
}

# The scripts are clean for shellcheck where it is installed (scripts/setup installs it).
if command -v shellcheck >/dev/null; then
    shellcheck -s bash "$dist"/*.bash || failures=$((failures + 1))
fi

[[ $failures -eq 0 ]] && echo "every completion as expected"
exit $((failures > 0))
