#!/bin/sh
# Runs a widget test program inside its own X server, with the D-Bus session
# and keyring of tests/peers/with-keyring.sh.
set -eu
export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11, reached through Qt's xcb platform, hands strndup a buffer
# without a terminating NUL, which AddressSanitizer's strict string checks
# report at start-up; the read stays within the length it passes.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
# A screen the 1180 × 720 main window fits on, in true colour, unless
# QP_TEST_SCREEN names another. -a takes the first free display from -n on; a
# number of our own keeps cases that ctest runs side by side from racing for
# the same one.
screen="${QP_TEST_SCREEN:-1600x1000x24}"
exec xvfb-run -a -n $(($$ % 10000 + 200)) -s "-screen 0 $screen -nolisten tcp" \
    "$(dirname "$0")/../peers/with-keyring.sh" "$@"
