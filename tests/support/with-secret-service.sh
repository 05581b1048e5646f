#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private session bus with gnome-keyring unlocked by
# a random password, its keyring and every XDG folder in a temporary home that is removed afterwards.
# With TARSEL_SECRET_SERVICE_HOME set, that folder is the home instead and is kept: its keyring, unlocked
# by a password kept beside it, and its data outlive the command (one test device over several runs).
# Exits 77 (skipped) when a tool is missing, except under CI or where scripts/install-deps ran
# (tools-must-be-present), where that fails.
set -euo pipefail

missing=()
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "with-secret-service: missing ${missing[*]} (scripts/install-deps installs them)" >&2
    if "$(dirname "$0")/tools-must-be-present"; then exit 1; fi
    exit 77
fi

if [ "${1:-}" = --inside-bus ]; then
    shift
    gnome-keyring-daemon --unlock --components=secrets >/dev/null <&3
    exec 3<&-
    # The daemon claims its bus name shortly after it forks.
    for _ in $(seq 50); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
            exec "$@"
        fi
        sleep 0.1
    done
    echo "with-secret-service: gnome-keyring did not start" >&2
    exit 1
fi

if [ -n "${TARSEL_SECRET_SERVICE_HOME:-}" ]; then
    home="$TARSEL_SECRET_SERVICE_HOME"
    mkdir -p -m 700 "$home"
    password="$home/.keyring-password"
    if [ ! -s "$password" ]; then
        (umask 077 && head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$password")
    fi
    # A killed run may leave the daemon's sockets behind.
    rm -rf "$home/run"
else
    home="$(mktemp -d)"
    trap 'rm -rf "$home"' EXIT
    password=""
fi
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
if [ -n "$password" ]; then
    dbus-run-session -- "$0" --inside-bus "$@" 3<"$password"
else
    dbus-run-session -- "$0" --inside-bus "$@" 3< <(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
fi
