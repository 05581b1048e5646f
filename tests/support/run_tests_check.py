#!/usr/bin/env python3
"""scripts/run-tests tells the truth: its last lines name the test that failed and then passed on its second
run, every test that skipped (with its reason), and the test that failed twice, for CTest and for the Node
tests alike; a test that failed twice makes it exit 1, and its figures file holds the same names. A fresh
build starts the tests known to be long first.

    run_tests_check.py RUN_TESTS

Builds a small CTest project and a small Node package of planted tests in a temporary folder, runs
RUN_TESTS over them and checks what it says."""
import json
import os
import subprocess
import sys
import tempfile

CTEST_PROJECT = r'''cmake_minimum_required(VERSION 3.25)
project(planted NONE)
enable_testing()
add_test(NAME Planted.Passes COMMAND true)
add_test(NAME Planted.FailsOnce COMMAND sh -c "if [ -f failed-once ]; then exit 0; fi; touch failed-once; exit 1"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
add_test(NAME Planted.AlwaysFails COMMAND false)
add_test(NAME Planted.SkipsByExitCode COMMAND sh -c "echo 'no planted tool here'; exit 77")
set_tests_properties(Planted.SkipsByExitCode PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Planted.SkipsLikeGoogleTest COMMAND sh -c "printf 'x.cpp:1: Skipped\\nthe planted reason\\n[  SKIPPED ] A.B\\n'")
set_tests_properties(Planted.SkipsLikeGoogleTest PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Planted.KnownToBeLong COMMAND true)
'''

# The long tests' times that a fresh build starts from.
SEEDED_COSTS = "Planted.KnownToBeLong 1 99.0\n---\n"

NODE_TESTS = r'''import test from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
test('planted node pass', () => {});
test('planted node skip', { skip: 'a planted node reason' }, () => {});
test('planted node flake', () => {
  const mark = path.join(process.cwd(), 'node-failed-once');
  if (!fs.existsSync(mark)) { fs.writeFileSync(mark, ''); throw new Error('planted first failure'); }
});
'''


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    run_tests = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "project")
        build = os.path.join(folder, "build")
        root = os.path.join(folder, "package")
        os.makedirs(source)
        os.makedirs(os.path.join(root, "t"))
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as out:
            out.write(CTEST_PROJECT)
        with open(os.path.join(root, "t", "planted.test.mjs"), "w", encoding="utf-8") as out:
            out.write(NODE_TESTS)
        os.makedirs(os.path.join(root, "tests", "support"))
        with open(os.path.join(root, "tests", "support", "test-costs.txt"), "w", encoding="utf-8") as out:
            out.write(SEEDED_COSTS)
        with open(os.path.join(root, "package.json"), "w", encoding="utf-8") as out:
            json.dump({"scripts": {"test": "node --test --test-reporter=spec t/planted.test.mjs"}}, out)
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, stdout=subprocess.DEVNULL)
        # The build folder named as a person types it: relative to where the command runs.
        result = subprocess.run([os.path.abspath(run_tests), "--build-dir", "build", "--root", root, "--jobs", "2"],
                                capture_output=True, text=True, cwd=folder)
        output = result.stdout + result.stderr
        summary = output[output.rfind("==== scripts/test: how the tests went"):]
        with open(os.path.join(build, "Testing", "Temporary", "TarselTestRun.json"), encoding="utf-8") as figures:
            recorded = json.load(figures)

    problems = []

    def section(title):
        """The names listed under one heading of the summary."""
        lines = summary.splitlines()
        for index, line in enumerate(lines):
            if line.startswith(title + ":"):
                names = []
                for following in lines[index + 1:]:
                    if not following.startswith("  "):
                        break
                    names.append(following.strip())
                return names
        problems.append(f"the summary has no heading \"{title}\"")
        return []

    flaky = section("passed only on their second run (a fault to find)")
    skipped = section("skipped")
    failed = section("failed")
    expectations = [
        (flaky, "Planted.FailsOnce", "a test that passed only on its second run"),
        (flaky, "Node: planted node flake", "a Node test that passed only on its second run"),
        (skipped, "Planted.SkipsByExitCode: no planted tool here", "a skip by exit code, with its reason"),
        (skipped, "Planted.SkipsLikeGoogleTest: the planted reason", "a GoogleTest skip, with its reason"),
        (skipped, "Node: planted node skip: a planted node reason", "a Node skip, with its reason"),
        (failed, "Planted.AlwaysFails", "a test that failed twice"),
    ]
    for names, expected, what in expectations:
        if expected not in names:
            problems.append(f"{what} is not named: expected \"{expected}\" among {names}")
    for names, unexpected in ((failed, "Planted.FailsOnce"), (failed, "Planted.Passes"), (flaky, "Planted.AlwaysFails"),
                              (skipped, "Planted.Passes")):
        if any(name.startswith(unexpected) for name in names):
            problems.append(f"\"{unexpected}\" is listed where it does not belong")
    started = [line.split(":", 1)[1].strip() for line in output.splitlines() if line.strip().startswith("Start ")]
    if not started or started[0] != "Planted.KnownToBeLong":
        problems.append(f"a fresh build did not start the test known to be long first: {started[:3]}")
    if result.returncode != 1:
        problems.append(f"the exit status is {result.returncode}, not 1, with a test that failed twice")
    if recorded.get("flaky") != flaky or recorded.get("failed") != failed or recorded.get("skipped") != skipped:
        problems.append("the figures file does not name the same tests as the summary")
    if problems:
        print("\n".join(problems))
        print("--- what scripts/run-tests printed:\n" + output[-4000:])
        return 1
    print("the runner named the planted flaky, skipped and failed tests")
    return 0


if __name__ == "__main__":
    sys.exit(main())
