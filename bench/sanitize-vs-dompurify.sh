#!/usr/bin/env bash
# Sanitizer throughput side by side with DOMPurify on jsdom over the same
# generated newsletters (bench/make-newsletters.py, written once into
# build/newsletters), from a Release build.
# Usage: bench/sanitize-vs-dompurify.sh [OUR_REPEAT] [DOMPURIFY_REPEAT]
# Installs the npm packages of bench/dompurify/ on first use (node_modules is
# not committed); QP_CORPUS may name a qp-corpus binary to use.
set -euo pipefail
cd "$(dirname "$0")/.."

ours=${1:-50}
theirs=${2:-3}
corpus=${QP_CORPUS:-build/release/bench/qp-corpus}

if [[ ! -x "$corpus" ]]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release --target qp-corpus >/dev/null
fi
if [[ ! -d bench/dompurify/node_modules ]]; then
    (cd bench/dompurify && npm ci --no-audit --no-fund --silent)
fi

newsletters=build/newsletters
if [[ ! -d "$newsletters" ]]; then
    mkdir -p "$newsletters"
    /usr/bin/python3 bench/make-newsletters.py "$newsletters"
fi
files=("$newsletters"/*.html)
ourLine=$("$corpus" sanitize --repeat "$ours" "${files[@]}" | tail -n 1)
theirLine=$(node bench/dompurify/sanitize.js --repeat "$theirs" "${files[@]}" | tail -n 1)
echo "$ourLine"
echo "$theirLine"
# Bytes per second from "B bytes, T s" (the MB/s column is rounded).
rate() { sed -E 's/.* ([0-9]+) bytes, ([0-9.]+) s,.*/\1 \2/' <<<"$1" | awk '{ print $1 / $2 }'; }
awk -v a="$(rate "$ourLine")" -v b="$(rate "$theirLine")" \
    'BEGIN { printf "ratio: %.1fx the throughput of DOMPurify on jsdom\n", a / b }'
