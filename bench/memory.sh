#!/usr/bin/env bash
# Memory over a long day: qp-bench-memory (every page of a 20,000-message
# Dovecot INBOX, 500 messages opened in the reader, resident memory every 100
# pages) on an X server of its own, with a keyring for the account's password.
# Usage: bench/memory.sh [BUILD_DIR] [MESSAGES] [OPENS]   (default build/release, built here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [[ $# -eq 0 ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j3 --target qp-bench-memory >/dev/null
if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
export QT_QPA_PLATFORM=xcb
# Shared memory in /tmp, which a container may keep small.
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-dev-shm-usage"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:new_delete_type_mismatch=0:detect_leaks=0"
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    tests/peers/with-keyring.sh "$build/bench/qp-bench-memory" "${@:2}"
