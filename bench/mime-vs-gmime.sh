#!/usr/bin/env bash
# Parses the same messages with `qp-corpus mime` and with GMime 3
# (bench/gmime-parse.c), side by side, in a Release build.
# Usage: bench/mime-vs-gmime.sh [--repeat K] PATH...
# Without arguments: Python's e-mail test messages (small, real-world) 200
# times, then a synthetic folder from bench/make-mime-corpus.py 5 times.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qp-corpus gmime-parse >/dev/null

compare() {
    "$build/bench/qp-corpus" mime "$@" | tail -n 1
    "$build/bench/gmime-parse" "$@"
}

if (($# > 0)); then
    compare "$@"
    exit 0
fi
compare --repeat 200 /usr/lib/python3.11/test/test_email/data
corpus="$build/mime-corpus"
[[ -d "$corpus" ]] || /usr/bin/python3 bench/make-mime-corpus.py "$corpus"
compare --repeat 5 "$corpus"
