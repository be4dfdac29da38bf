#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs them.
#   scripts/fuzz.sh                      every target for 5 minutes, keeping a corpus
#   scripts/fuzz.sh --time 3600 inifile  one target for an hour
#   scripts/fuzz.sh --smoke              every target for a fixed 20000 runs from the seeds
#                                        only (what scripts/test.sh runs)
# Seeds: the list files under tests/fixtures/ (the profile-rule cases among them) for the list
# file targets, fuzz/seeds/<target>/ for the others. A finding is kept under
# BUILD/findings/<target>/ and makes the script fail; replay it with BUILD/fuzz-<target> FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${LUMRA_FUZZ_BUILD_DIR:-$root/build-fuzz}"

mode=long
seconds=300
runs=20000
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) mode=smoke ;;
    --time) seconds="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    -h | --help) sed -n '2,10p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
    esac
    shift
done

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --parallel

if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$build"/fuzz-*; do
        [ -x "$exe" ] && targets+=("${exe##*/fuzz-}")
    done
fi

# Seeds go into a scratch copy so that a run never writes into the repository.
seeds_for() {
    local target="$1" dir="$2"
    mkdir -p "$dir"
    case "$target" in
    inifile | listreport)
        if [ -d "$root/tests/fixtures" ]; then
            find "$root/tests/fixtures" -type f -size -1M -exec cp -t "$dir" {} + 2>/dev/null || true
        fi
        ;;
    *)
        [ -d "$root/fuzz/seeds/$target" ] && cp -t "$dir" "$root/fuzz/seeds/$target"/*
        ;;
    esac
    return 0
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The leaks the libraries keep on purpose, as in the sanitizer run (totem-plparser among them).
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}"
failed=()
for target in "${targets[@]}"; do
    # totem-plparser (behind the playlist target) still hangs on inputs a short run finds now
    # and then (its ASX and XML readers); until the program reads those formats itself, the
    # smoke run leaves it out. The timed runs keep fuzzing it.
    if [ "$mode" = smoke ] && [ "$target" = playlist ]; then
        echo "fuzz: playlist: left out of the smoke run (totem-plparser hangs; fuzz it with --time)"
        continue
    fi
    exe="$build/fuzz-$target"
    if [ ! -x "$exe" ]; then
        echo "fuzz: no target $target" >&2
        failed+=("$target")
        continue
    fi
    findings="$build/findings/$target"
    mkdir -p "$findings"
    scratch=$(mktemp -d)
    seeds_for "$target" "$scratch/seeds"
    options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "-artifact_prefix=$findings/")
    asan="$ASAN_OPTIONS"
    case "$target" in
    inifile | listreport) options+=(-max_len=65536 "-dict=$root/fuzz/inifile.dict") ;;
    # totem-plparser's leaks are told apart by their whole stack only: its library is built
    # without frame pointers.
    playlist) asan="$asan:fast_unwind_on_malloc=0" ;;
    esac
    if [ "$mode" = smoke ]; then
        corpus="$scratch/corpus"
        # The same inputs at every run: the smoke run checks that nothing known breaks again (a
        # random start found the playlist reader's library failing by chance in some runs and
        # not in others); the timed runs above explore.
        options+=("-runs=$runs" -seed=1)
    else
        corpus="$build/corpus/$target"
        options+=("-max_total_time=$seconds")
    fi
    mkdir -p "$corpus"
    start=$(date +%s)
    if ASAN_OPTIONS="$asan" "$exe" "${options[@]}" "$corpus" "$scratch/seeds" >"$scratch/log" 2>&1; then
        echo "fuzz: $target: $(grep -E '^Done' "$scratch/log" | tail -1) ($(($(date +%s) - start)) s)"
    else
        echo "fuzz: $target FAILED after $(($(date +%s) - start)) s; last lines:" >&2
        tail -40 "$scratch/log" >&2
        echo "fuzz: finding kept in $findings/" >&2
        failed+=("$target")
    fi
    rm -rf "$scratch"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
