#!/bin/sh
# Runs a web-view test program inside its own X server. QtWebEngine needs a
# real display connection to render; it runs as root in CI, where Chromium's
# sandbox refuses to start, and in a container, whose shared memory may be
# small. Without a GPU the view draws as the app's does, in software.
set -eu
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-dev-shm-usage"
# AddressSanitizer with the engine in the process (later flags override):
# - libxkbcommon-x11, reached through Qt's xcb platform, hands strndup a buffer
#   without a terminating NUL, which strict string checks report at start-up;
#   the read stays within the length it passes.
# - Chromium inside libQt6WebEngineCore frees objects through base pointers
#   with sized delete, reported as a type mismatch.
# - Leak checking is off here: the engine keeps allocations for the whole
#   process, and as it is built without frame pointers some of them cannot
#   be traced to it (a suppression of its library leaves blocks with no
#   usable stack), while the slow unwinder makes the engine hang. The reader's
#   own code is leak-checked by the offscreen widget tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:new_delete_type_mismatch=0:detect_leaks=0"
# -a takes the first free display from -n on; starting from a number of our
# own keeps the cases that ctest runs side by side from racing for the same one.
# A session bus of its own: without one, the first window shown makes D-Bus
# start a bus by forking the many-threaded test, and that child can hang
# before it runs anything.
exec dbus-run-session -- xvfb-run -a -n $(($$ % 10000 + 100)) \
    -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
