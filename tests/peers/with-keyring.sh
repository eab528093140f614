#!/usr/bin/env bash
# Runs a command inside its own D-Bus session bus with its own Secret Service
# (an unlocked login keyring) and a throwaway HOME, so test processes that run
# in parallel never share a keyring.
#
#   with-keyring.sh command...               bus + unlocked keyring
#   with-keyring.sh --no-keyring command...  bus on which no Secret Service can start
set -euo pipefail

mode=keyring
if [[ "${1:-}" == --no-keyring ]]; then
    mode=none
    shift
fi

if [[ "${1:-}" == --inside-bus ]]; then
    shift
    if [[ "$mode" == keyring ]]; then
        # The daemon must own the name before the test runs: otherwise the bus
        # would start a second, locked daemon from its activation file.
        printf 'test-password' | gnome-keyring-daemon --foreground --unlock \
            --components=secrets >/dev/null 2>&1 &
        daemon=$!
        trap 'kill "$daemon" 2>/dev/null || true' EXIT
        ready=no
        for _ in $(seq 1 400); do
            if dbus-send --session --print-reply --dest=org.freedesktop.DBus \
                /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
                string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
                ready=yes
                break
            fi
            sleep 0.05
        done
        if [[ "$ready" != yes ]]; then
            echo "with-keyring.sh: gnome-keyring-daemon did not start" >&2
            exit 1
        fi
    fi
    status=0
    "$@" || status=$?
    exit "$status"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qp-keyring-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/home" "$tmp/run"
export HOME="$tmp/home"
export XDG_RUNTIME_DIR="$tmp/run"
export XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CONFIG_HOME="$tmp/home/.config"
export XDG_CACHE_HOME="$tmp/home/.cache"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

config=()
if [[ "$mode" == none ]]; then
    # A session bus with no activation folders: nothing can provide
    # org.freedesktop.secrets on it.
    cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    config=(--config-file="$tmp/bus.conf")
fi

status=0
dbus-run-session "${config[@]}" -- "$0" $([[ "$mode" == none ]] && echo --no-keyring) \
    --inside-bus "$@" || status=$?
exit "$status"
