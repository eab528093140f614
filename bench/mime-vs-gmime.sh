#!/usr/bin/env bash
# Parses the same messages with `qp-corpus mime` and with GMime 3
# (bench/gmime-parse.c, doing the same work), side by side, in a Release
# build, and prints the ratio of the two (total and best pass).
# Usage: bench/mime-vs-gmime.sh [--repeat K] PATH...
# Without arguments: Python's e-mail test messages (small, real-world) 200
# times, a synthetic folder from bench/make-mime-corpus.py 5 times, and the
# small messages of a mailbox listing from bench/make-small-corpus.py 5 times
# (both folders written on first use into the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qp-corpus gmime-parse >/dev/null

# Bytes per second from "B bytes, T s" and from "best pass T s", per one pass.
rates() {
    sed -E 's/.* ([0-9]+) bytes, ([0-9.]+) s,.* best pass ([0-9.]+) s,.*/\2 \3/' <<<"$1"
}

compare() {
    local ours theirs
    ours=$("$build/bench/qp-corpus" mime "$@" | tail -n 1)
    theirs=$("$build/bench/gmime-parse" "$@")
    echo "$ours"
    echo "$theirs"
    read -r ourTotal ourBest <<<"$(rates "$ours")"
    read -r theirTotal theirBest <<<"$(rates "$theirs")"
    awk -v a="$ourTotal" -v b="$theirTotal" -v c="$ourBest" -v d="$theirBest" \
        'BEGIN { printf "ratio: %.1fx the throughput of GMime (best pass %.1fx)\n", b / a, d / c }'
}

if (($# > 0)); then
    compare "$@"
    exit 0
fi
compare --repeat 200 /usr/lib/python3.11/test/test_email/data
corpus="$build/mime-corpus"
[[ -d "$corpus" ]] || /usr/bin/python3 bench/make-mime-corpus.py "$corpus"
compare --repeat 5 "$corpus"
small="$build/small-corpus"
[[ -d "$small" ]] || /usr/bin/python3 bench/make-small-corpus.py "$small"
compare --repeat 5 "$small"
