#!/usr/bin/env python3
"""A test that finds a tool missing skips only where nobody promised the tool: where scripts/install-deps ran
(it leaves .cache/install-deps.done in the checkout) or under CI, it fails instead.

    tools_rule_check.py SUPPORT_FOLDER

Copies a wrapper that needs a tool (desktop-entry-check needs desktop-file-validate) and the rule's helper
into a checkout of its own, runs the wrapper where the tool cannot be found, with and without the mark and
CI, and checks its exit status: 77 (skipped) only with neither."""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    support = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as checkout:
        copied = os.path.join(checkout, "tests", "support")
        os.makedirs(copied)
        for name in ("desktop-entry-check", "tools-must-be-present"):
            shutil.copy2(os.path.join(support, name), copied)
        # A PATH with the shell and its basic tools, and no desktop-file-validate.
        tools = os.path.join(checkout, "bin")
        os.makedirs(tools)
        for name in ("bash", "sh", "dirname", "env"):
            found = shutil.which(name)
            if found:
                os.symlink(found, os.path.join(tools, name))
        environment = {"PATH": tools, "HOME": checkout}
        cases = [
            ("neither the mark nor CI", {}, False, 77),
            ("CI", {"CI": "true"}, False, 1),
            ("the mark of scripts/install-deps", {}, True, 1),
        ]
        mark = os.path.join(checkout, ".cache", "install-deps.done")
        for what, extra, marked, expected in cases:
            if marked:
                os.makedirs(os.path.dirname(mark), exist_ok=True)
                open(mark, "w").close()
            elif os.path.exists(mark):
                os.remove(mark)
            run = subprocess.run([os.path.join(copied, "desktop-entry-check"), checkout],
                                 env=dict(environment, **extra), capture_output=True, text=True)
            if run.returncode != expected:
                problems.append(f"with {what}: exit status {run.returncode}, expected {expected}"
                                f" ({(run.stdout + run.stderr).strip()[:300]})")
    if problems:
        print("\n".join(problems))
        return 1
    print("a missing tool skips only where neither CI nor scripts/install-deps promised it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
