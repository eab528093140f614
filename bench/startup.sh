#!/usr/bin/env bash
# Cold start to a painted main window: the Release build of quillpost under
# Xvfb with QP_PROBE_DIR (the app writes the time since its process started at
# its first paint, then quits), RUNS times with no account and RUNS times
# with three accounts (one Google, two IMAP; nothing is reachable, and
# nothing before the first paint may wait for it). Prints the medians.
# Usage: bench/startup.sh [RUNS]   (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" && -z "${QP_STARTUP_UNDER_XVFB:-}" ]]; then
    QP_STARTUP_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

runs=${1:-9}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quillpost qp-bench-seed-accounts >/dev/null
if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qp-startup-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

measure() {
    local name=$1 accounts=$2
    local times=()
    for i in $(seq "$runs"); do
        local home="$tmp/$name-$i"
        mkdir -p "$home/config" "$home/data" "$home/cache" "$home/run"
        chmod 700 "$home/run"
        if ((accounts > 0)); then
            "$build/bench/qp-bench-seed-accounts" "$home/config/Quillpost/Quillpost.conf" "$accounts"
        fi
        HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
            XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
            QP_PROBE_DIR="$home/probe" "$build/bin/quillpost" >/dev/null 2>&1
        times+=("$(cat "$home/probe/startup-ms.txt")")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v name="$name" -v runs="$runs" '
        { t[NR] = $1 }
        END { printf "%-12s median %7.1f ms  (min %.1f, max %.1f, %d runs)\n",
                     name, t[int((NR + 1) / 2)], t[1], t[NR], runs }'
}

echo "Cold start to the first paint of the main window (ms since the process started):"
measure no-account 0
measure 3-accounts 3
