#!/usr/bin/env python3
"""Checks scripts/with-keyring on a session without a bus, with secret-tool in place of the application:
with no terminal it keeps an item in a throw-away keyring after saying that sign-in will not be
remembered; on a terminal it asks for the password, creates the keyring with it, finds the item again
in a later run, and refuses a wrong password. Exits 77 (skipped) when a tool is missing, except under CI."""
import os
import pty
import shutil
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]
STORE = "printf s3cret | secret-tool store --label=check service com.tarsel.check account a" \
        " && secret-tool search service com.tarsel.check account a"
LOOKUP = "secret-tool lookup service com.tarsel.check account a"


def environment(home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME")}
    env["HOME"] = home
    return env


def on_terminal(home, command, password, timeout=60):
    """Runs with-keyring on a new terminal, types the password at its prompt, returns (status, output)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(SCRIPT, [SCRIPT, "bash", "-c", command], environment(home))
    output = b""
    typed = False
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
        if not typed and b"password" in output.lower():
            os.write(fd, password.encode() + b"\n")
            typed = True
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), output.decode(errors="replace")


def main():
    missing = [t for t in ("dbus-run-session", "gnome-keyring-daemon", "secret-tool", "dbus-send")
               if shutil.which(t) is None]
    if missing:
        print("missing:", " ".join(missing), "(scripts/install-deps installs them)", file=sys.stderr)
        return 1 if subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools-must-be-present")]).returncode == 0 else 77
    failures = []

    def check(condition, what, detail=""):
        if not condition:
            failures.append(f"{what}\n{detail}")

    with tempfile.TemporaryDirectory() as home:
        # No terminal: a throw-away keyring.
        run = subprocess.run([SCRIPT, "bash", "-c", STORE], env=environment(home), stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60)
        check(run.returncode == 0, "no terminal: the command failed", run.stderr)
        check("sign-in will not be remembered" in run.stderr, "no terminal: no notice", run.stderr)
        check("secret = s3cret" in run.stdout, "no terminal: the item was not found", run.stdout)
        check(not os.path.exists(os.path.join(home, ".local/share/keyrings")),
              "no terminal: a keyring was left in the home folder")

        # A terminal: the keyring is created with the typed password and kept.
        status, output = on_terminal(home, STORE, "tarsel-check-1")
        check(status == 0 and "secret = s3cret" in output, "terminal: the item was not stored and found", output)
        check("choose a password" in output, "terminal: no prompt for a new keyring", output)
        check(os.path.exists(os.path.join(home, ".local/share/keyrings/login.keyring")),
              "terminal: no keyring in the home folder")
        check("tarsel-check-1" not in output, "terminal: the password was echoed", output)

        # A later run with the same password finds the item again.
        status, output = on_terminal(home, LOOKUP, "tarsel-check-1")
        check(status == 0 and "s3cret" in output, "terminal: the item was not remembered", output)

        # A wrong password starts nothing.
        status, output = on_terminal(home, LOOKUP, "wrong-password")
        check(status != 0 and "does not unlock" in output and "s3cret" not in output,
              "terminal: a wrong password was accepted", output)

    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
