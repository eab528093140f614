#!/bin/sh
# Runs a web-view test program inside its own X server. QtWebEngine needs a
# real display connection to render; it runs as root in CI, where Chromium's
# sandbox refuses to start, and there is no GPU.
set -eu
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-dev-shm-usage"
# The engine's own allocations live until the process ends; leaks reported
# inside its libraries are not ours. Everything else is still checked.
# libxkbcommon-x11 (reached through Qt's xcb platform) hands strndup a buffer
# with no terminating NUL, which strict string checks report at start-up; the
# read stays within the length it passes. Later ASan flags override earlier.
# Chromium, inside libQt6WebEngineCore, frees objects through base pointers
# with sized delete, which ASan reports as a type mismatch; our code is built
# with the same compiler and has no such deletes to hide.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:new_delete_type_mismatch=0"
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/webengine-leaks.supp"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
