#!/usr/bin/env python3
"""Sums up the GoogleTest reports of a CTest run of the batched test entries (tests/batches.py).

Prints every failed test by name, every entry that left no report (it crashed or timed out before
GoogleTest could write one), and one closing line:
  gtest: N tests in M processes: P passed, F failed, S skipped
Writes the names of the tests that ran, one per line and sorted, to RESULTS/names.txt.
Exits 1 when a test failed or an entry left no report.

  summary.py RESULTS ENTRIES.cmake...
"""
import os
import re
import sys
import xml.etree.ElementTree as ET


def entries_of(files):
    # The reports each entry was told to write, from the generated add_test lines.
    out = []
    for path in files:
        for line in open(path):
            m = re.match(r"add_test\(\[=*\[(.*?)\]=*\] .*--gtest_output=xml:(.*?)\]=*\]\)", line)
            if m:
                out.append((m.group(1), m.group(2)))
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    results = sys.argv[1]
    entries = entries_of(sys.argv[2:])
    names, failed, skipped, missing = [], [], [], []
    for entry, xml in entries:
        if not os.path.exists(xml):
            missing.append(entry)
            continue
        try:
            root = ET.parse(xml).getroot()
        except ET.ParseError as e:
            missing.append("%s (unreadable report: %s)" % (entry, e))
            continue
        for case in root.iter("testcase"):
            if case.get("result") == "suppressed":
                continue
            name = "%s.%s" % (case.get("classname"), case.get("name"))
            names.append(name)
            if case.find("failure") is not None:
                failed.append((name, entry))
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                skipped.append(name)
    names.sort()
    with open(os.path.join(results, "names.txt"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    for name, entry in failed:
        print("FAILED: %s (in %s)" % (name, entry))
    for entry in missing:
        print("NO REPORT: %s crashed or timed out; its output above names the test it was in" % entry)
    passed = len(names) - len(failed) - len(skipped)
    print("gtest: %d tests in %d processes: %d passed, %d failed, %d skipped%s" %
          (len(names), len(entries), passed, len(failed), len(skipped),
           ", %d processes left no report" % len(missing) if missing else ""))
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
