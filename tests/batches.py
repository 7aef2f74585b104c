#!/usr/bin/env python3
"""Lists a GoogleTest program and writes the CTest entries that run it.

Starting a sanitized test program costs far more than most of its tests, so the tests run many to a
process: in their listed order, they are gathered into batches of --batch-tests tests (an entry
"<program>.bNN" each; a large suite may be cut between two). Suites that must not share a process (a
whole in-process session changes every manager) get an entry per test, named as the test itself. Every entry writes its
GoogleTest report to the results folder, where tests/summary.py reads which tests ran and failed.

  batches.py --program P --name N --workdir D --results R --out F [--own-process S;S...]
             [--batch-tests N] [--timeout S] [--labels L;L] [--env A=B;C=D] [--cost-per-test C]
"""
import argparse
import os
import subprocess
import sys


def cmake_quote(text):
    # A bracket argument takes any text as it is.
    eq = "="
    while "]" + eq + "]" in text:
        eq += "="
    return "[" + eq + "[" + text + "]" + eq + "]"


def list_tests(program, env):
    run_env = dict(os.environ)
    run_env.update(env)
    out = subprocess.run([program, "--gtest_list_tests"], env=run_env, capture_output=True, text=True,
                         timeout=300)
    if out.returncode != 0:
        sys.exit("batches.py: %s --gtest_list_tests failed (%d):\n%s%s" %
                 (program, out.returncode, out.stdout, out.stderr))
    suites = []  # [(suite, [test, ...])] in the program's order
    for line in out.stdout.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        name = line.split("#", 1)[0].rstrip()
        if not line.startswith(" "):
            if not name.endswith("."):
                continue
            suites.append((name[:-1], []))
        elif suites:
            suites[-1][1].append(name.strip())
    return suites


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--results", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--own-process", default="")
    ap.add_argument("--batch-tests", type=int, default=100)
    ap.add_argument("--timeout", type=int, default=900)
    ap.add_argument("--own-timeout", type=int, default=300)
    ap.add_argument("--labels", default="")
    ap.add_argument("--env", default="")
    ap.add_argument("--cost-per-test", type=float, default=1.0)
    a = ap.parse_args()

    env = dict(kv.split("=", 1) for kv in a.env.split(";") if kv)
    own = set(s for s in a.own_process.split(";") if s)
    suites = list_tests(a.program, env)

    entries = []  # (ctest name, gtest filter, tests, shared)
    batch = []  # [(suite, [tests])] of the batch being gathered
    count = 0

    def close_batch():
        nonlocal batch, count
        if not batch:
            return
        parts = []
        for suite, tests in batch:
            whole = len(tests) == len(dict(suites)[suite])
            parts += [suite + ".*"] if whole else [suite + "." + t for t in tests]
        entries.append(("%s.b%02d" % (a.name, sum(1 for e in entries if e[3]) + 1), ":".join(parts), count, True))
        batch, count = [], 0

    # Batches follow the listed order; a large suite is cut between batches.
    for suite, tests in suites:
        if suite in own:
            for t in tests:
                entries.append((suite + "." + t, suite + "." + t, 1, False))
            continue
        for t in tests:
            if count >= a.batch_tests:
                close_batch()
            if batch and batch[-1][0] == suite:
                batch[-1][1].append(t)
            else:
                batch.append((suite, [t]))
            count += 1
    close_batch()

    labels = ";".join(x for x in a.labels.split(";") if x)
    lines = ["# Written by tests/batches.py from %s --gtest_list_tests; rewritten whenever it is built." % a.name]
    for name, flt, tests, shared in entries:
        xml = os.path.join(a.results, name.replace("/", "_") + ".xml")
        cmd = ["/usr/bin/env"] + ["%s=%s" % kv for kv in sorted(env.items())]
        if shared:
            cmd.append("ZEK_TEST_SHARED=1")
        cmd += [a.program, "--gtest_filter=" + flt, "--gtest_output=xml:" + xml]
        lines.append("add_test(%s %s)" % (cmake_quote(name), " ".join(cmake_quote(c) for c in cmd)))
        # CTest starts the costliest entries first; a whole-session test weighs as a batch.
        cost = tests * a.cost_per_test if shared else 50.0 * a.cost_per_test
        props = ["WORKING_DIRECTORY", cmake_quote(a.workdir), "COST", str(cost),
                 "TIMEOUT", str(a.timeout if shared else a.own_timeout)]
        if labels:
            props += ["LABELS", cmake_quote(labels)]
        lines.append("set_tests_properties(%s PROPERTIES %s)" % (cmake_quote(name), " ".join(props)))
    tmp = a.out + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, a.out)


if __name__ == "__main__":
    main()
