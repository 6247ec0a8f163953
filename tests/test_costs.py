#!/usr/bin/env python3
"""Writes tests/TestCosts.cmake from ctest's record of how long each entry ran.

After a whole run on two cores of a quiet machine, e.g.
  taskset -c 0,1 ctest --test-dir build/test -j2
  python3 tests/test_costs.py build/test/Testing/Temporary/CTestCostData.txt
ctest keeps each entry's mean time there (CTestCostData.txt: name, runs,
seconds; a line "---" starts the list of failed entries): the seconds an
entry held one of ctest's two jobs, its waits for loads included.
"""
import pathlib
import sys

HEADER = """\
# Seconds each ctest entry holds one of two jobs on two cores, so that on a fresh
# clone, before ctest has timed anything itself, it starts the longest entries
# first and no long one is left to run alone at the end. Written by
# tests/test_costs.py from a whole run; see there for how to refresh it. An
# entry missing here starts after those listed.
set(ONDREL_TEST_COSTS
"""

FOOTER = ")\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: test_costs.py <build>/Testing/Temporary/CTestCostData.txt")
    costs = {}
    for line in pathlib.Path(sys.argv[1]).read_text().splitlines():
        if line.strip() == "---":
            break
        fields = line.split()
        if len(fields) == 3:
            costs[fields[0]] = float(fields[2])
    rows = sorted(costs.items(), key=lambda item: (-item[1], item[0]))
    body = "".join(f"  {name} {max(round(cost), 1)}\n" for name, cost in rows)
    out = pathlib.Path(__file__).with_name("TestCosts.cmake")
    out.write_text(HEADER + body + FOOTER)


if __name__ == "__main__":
    main()
