#!/usr/bin/env python3
"""Reads `ctest --show-only=json-v1` on stdin and prints a ctest -I list of
the tests run by the named executables in DIR, less the excluded test names.

usage: select_tests.py DIR EXECUTABLE... -- [EXCLUDED_TEST...]
"""
import json
import os
import sys


def main(argv):
    if "--" not in argv or len(argv) < 3:
        sys.exit(__doc__)
    split = argv.index("--")
    directory, executables = argv[1], set(argv[2:split])
    excluded = set(argv[split + 1:])
    tests = json.load(sys.stdin)["tests"]
    chosen, seen = [], set()
    for number, test in enumerate(tests, start=1):
        command = test.get("command") or []
        if not command:
            continue
        path = os.path.realpath(command[0])
        if os.path.dirname(path) != os.path.realpath(directory):
            continue
        name = os.path.basename(path)
        if name not in executables:
            continue
        seen.add(name)
        if test["name"] not in excluded:
            chosen.append(number)
    missing = executables - seen
    if missing:
        sys.exit("no tests found for: " + " ".join(sorted(missing)))
    unknown = excluded - {t["name"] for t in tests}
    if unknown:
        sys.exit("excluded tests that do not exist: " + " ".join(sorted(unknown)))
    if not chosen:
        sys.exit("no tests selected")
    # ctest -I: start,end,stride, then test numbers.
    print("0,0,0," + ",".join(map(str, chosen)))


if __name__ == "__main__":
    main(sys.argv)
