#!/usr/bin/env bash
# Runs a test program the way scripts/start runs the application: through scripts/with-keyring, here
# always on a fresh private session bus (no inherited bus, no terminal), so the test keeps its secrets
# in a throw-away keyring and never in the user's. HOME and the XDG folders are a temporary folder.
# Exits 77 (skipped) when a tool is missing, except under CI, where that fails.
#   with-private-keyring.sh SCRIPTS/WITH-KEYRING PROGRAM [ARGUMENTS...]
set -euo pipefail

missing=()
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "with-private-keyring: missing ${missing[*]} (scripts/install-deps installs them)" >&2
    if [ "${CI:-}" = true ]; then exit 1; fi
    exit 77
fi

with_keyring="$1"
shift
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
"$with_keyring" "$@" </dev/null
