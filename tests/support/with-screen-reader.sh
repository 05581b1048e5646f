#!/usr/bin/env bash
# Runs a command with a screen reader listening, as a blind person's desktop has it: a private session bus,
# the accessibility bus with its registry, accessibility switched on, and Orca, which writes what it speaks
# to the file named by TARSEL_ORCA_LOG (its debug output, read for its "SPEECH OUTPUT" lines), all in a
# temporary home. Orca's speech server needs a sound server that answers (tests/support/with-test-audio
# around this one): without one it hangs, and Orca with it. Orca runs once per user: tests using this
# take turns (the "orca" lock). Exits 77 (skipped) when one of them is missing, except under CI or where
# scripts/install-deps ran (tools-must-be-present), where that fails.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    for tool in dbus-run-session dbus-send orca /usr/libexec/at-spi-bus-launcher; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "with-screen-reader: missing $tool (scripts/install-deps installs orca and at-spi2-core)" >&2
            if "$(dirname "$0")/tools-must-be-present"; then exit 1; fi
            exit 77
        fi
    done
    home="$(mktemp -d)"
    trap 'rm -rf "$home"' EXIT
    export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_RUNTIME_DIR="$home/run" TARSEL_ORCA_LOG="$home/orca.log"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
    status=0
    dbus-run-session -- "$0" --inside "$@" || status=$?
    exit "$status"
fi
shift

ask() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "$@" >/dev/null 2>&1; }
# Asking for the bus's address starts it (the session bus starts the launcher, which starts the bus and
# its registry).
for _ in $(seq 100); do
    ask org.a11y.Bus.GetAddress && break
    sleep 0.1
done
ask org.a11y.Bus.GetAddress || { echo "with-screen-reader: the accessibility bus did not start" >&2; exit 1; }
bus="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus | awk '/uint32/ {print $2}')"
orca=""
# Orca (under script) does not end on SIGTERM once its bus is going: it is killed; the launcher ends its
# own bus.
# Orca starts the speech server on a socket in this run's own folder; it goes with its voice modules.
stop() {
    if [ -n "$orca" ]; then
        pkill -KILL -P "$orca" 2>/dev/null || true
        kill -KILL "$orca" 2>/dev/null || true
    fi
    for speech in $(pgrep -f -- "--socket-path $XDG_RUNTIME_DIR/speech-dispatcher/" || true); do
        pkill -KILL -P "$speech" 2>/dev/null || true
        kill -KILL "$speech" 2>/dev/null || true
    done
    if [ -n "$bus" ]; then kill -TERM "$bus" 2>/dev/null || true; fi
    wait 2>/dev/null || true
}
trap stop EXIT
ask org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true
ask org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true
# Orca writes its debug output to a file in blocks, so that what it said could show up only after its next
# words: on a terminal it writes each line as it goes, and script(1) keeps the terminal's output.
script --quiet --flush --command "orca --debug-file /dev/stdout" "$TARSEL_ORCA_LOG" >/dev/null 2>&1 &
orca=$!
# Qt serves its tree on the accessibility bus whatever the desktop's setting says.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
