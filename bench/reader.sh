#!/usr/bin/env bash
# The reader under Xvfb: 50 cached messages opened one after another (a new
# reader per message, as the window makes it on selection) from selection to
# the body painted, and the same documents painted by a bare web view that
# reuses one page (the engine's floor); then messages of 1 to 32 MB opened in
# the reader to their body shown (web view, or plain text past 2 MiB), against
# a bare web view reading the same document from a file; and two documents of
# very many elements (2 MiB of <br>, one table row of 210,000 cells).
# Usage: bench/reader.sh [BUILD_DIR]   (default build/release, built here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [[ $# -eq 0 ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target qp-bench-reader >/dev/null
if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_QPA_PLATFORM=xcb
# The engine's flags as the app has them; only shared memory moves to /tmp,
# which a container may keep small.
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-dev-shm-usage"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:new_delete_type_mismatch=0:detect_leaks=0"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    tests/peers/with-keyring.sh "$build/bench/qp-bench-reader"
