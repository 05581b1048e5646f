#!/usr/bin/env bash
# Runs a command on a private session bus of its own, with every XDG folder in a temporary home.
# Exits 77 (skipped) when dbus-run-session is missing, except under CI or where scripts/install-deps ran
# (tools-must-be-present), where that fails.
set -euo pipefail

if ! command -v dbus-run-session >/dev/null 2>&1; then
    echo "with-session-bus: missing dbus-run-session (scripts/install-deps installs the dbus package)" >&2
    if "$(dirname "$0")/tools-must-be-present"; then exit 1; fi
    exit 77
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- "$@"
