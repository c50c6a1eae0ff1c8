#!/usr/bin/env python3
"""Prints one line naming each skipped test of a ctest JUnit report and why.

A GoogleTest skip prints "FILE:LINE: Skipped" and then its message; tests
with the same reason are named together.

usage: skipped-tests.py REPORT.xml
"""
import sys
import xml.etree.ElementTree as ElementTree


def reason(case):
    lines = (case.findtext("system-out") or "").splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            words = []
            for text in lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                if text.strip():
                    words.append(text.strip())
            if words:
                return " ".join(words)
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    return message or "no reason given"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    try:
        cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"no test report to read: {error}")
    by_reason = {}
    for case in cases:
        if case.find("skipped") is not None:
            by_reason.setdefault(reason(case), []).append(case.get("name", "?"))
    if not by_reason:
        print("Skipped: none.")
        return
    count = sum(len(names) for names in by_reason.values())
    groups = "; ".join(f"{', '.join(names)} ({why})" for why, names in by_reason.items())
    print(f"Skipped {count} test{'s' if count > 1 else ''}: {groups}")


if __name__ == "__main__":
    main()
