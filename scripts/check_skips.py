#!/usr/bin/env python3
"""Fails when a test of a ctest JUnit report was skipped and is not allowed
to be: a green run must mean every test ran.

usage: check_skips.py JUNIT_FILE [ALLOWED_TEST_NAME...]
"""
import sys
import xml.etree.ElementTree as ET


def main():
    report, allowed = sys.argv[1], set(sys.argv[2:])
    skipped = []
    for case in ET.parse(report).getroot().iter("testcase"):
        if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            skipped.append(case.get("name"))
    unexpected = [name for name in skipped if name not in allowed]
    for name in skipped:
        print(("allowed skip: " if name in allowed else "SKIPPED: ") + name)
    if unexpected:
        print(f"{len(unexpected)} test(s) skipped that must run: a service that did not start or "
              "a package that is missing is a failure here", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
