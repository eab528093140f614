#!/bin/sh
# The window tests that open the real reader: QtWebEngine as the reader's own
# tests run it (tests/reader/with-display.sh says why: no sandbox as root, a
# small shared memory, and no leak checking of the engine's process-long
# allocations), inside the X server and keyring of tests/app_smoke.
set -eu
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-dev-shm-usage"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}new_delete_type_mismatch=0:detect_leaks=0"
exec "$(dirname "$0")/../app_smoke/with-display.sh" "$@"
