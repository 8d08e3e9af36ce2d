#!/usr/bin/python3
"""Times the layout solver against the Cassowary solver Debian packages for
Python (python3-kiwisolver, a C++ core behind a binding) on the same
generated screen, one core each, and prints the figures side by side. Both
are timed by the CPU time of the process (Google Benchmark's cpu_time for
ours, time.process_time for kiwisolver), so a busy machine does not weigh on
one side only.

    bench/layout_vs_kiwi.py [path/to/layout_solver_bench] [--cpu N]

The benchmark program writes its generated system (VANTUO_LAYOUT_SYSTEM), so
both solvers get exactly the same constraints and objective weights; the
script checks that both find the same solution before it times anything.
Not run by CI.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import kiwisolver as kiwi


def load(path):
    names, cons, values, marks = {}, [], {}, {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "var":
                names[int(parts[1])] = parts[2]
            elif parts[0] == "con":
                op, weight, const = parts[1], float(parts[2]), float(parts[3])
                terms = [(int(parts[i]), float(parts[i + 1])) for i in range(4, len(parts), 2)]
                cons.append((op, weight, const, terms))
            elif parts[0] == "val":
                values[int(parts[1])] = float(parts[2])
            else:
                marks[parts[0]] = (int(parts[1]), int(parts[2]))
    return names, cons, values, marks


def build(names, cons):
    kv = {i: kiwi.Variable(n) for i, n in names.items()}

    def make(op, weight, const, terms):
        expr = sum((kv[v] * c for v, c in terms), const)
        c = {"==": expr == 0, "<=": expr <= 0, ">=": expr >= 0}[op]
        return c | ("required" if weight == 0 else weight)

    return kv, [make(*c) for c in cons], make


def per_op(fn, min_seconds=0.5):
    """Mean CPU seconds per call, over enough calls to fill min_seconds."""
    n = 1
    while True:
        start = time.process_time()
        for _ in range(n):
            fn()
        elapsed = time.process_time() - start
        if elapsed >= min_seconds:
            return elapsed / n
        n *= 2 if elapsed < min_seconds / 4 else 1 + int(min_seconds / max(elapsed, 1e-9))


def binding_overhead():
    """CPU seconds of a suggestion step on a solver of one variable: the
    interpreter's loop and the two calls into the binding, next to nothing
    of the solver's own work."""
    v = kiwi.Variable("x")
    s = kiwi.Solver()
    s.addEditVariable(v, 10 ** (999 / 150))
    state = [False]

    def step():
        state[0] = not state[0]
        s.suggestValue(v, 40.0 if state[0] else 12.0)
        s.updateVariables()

    return per_op(step)


def find_solver_bench():
    """The solver bench of BUILD_DIR (else build/): a build with tests makes it
    in tests/ (the tests run it briefly), one with benchmarks only in bench/."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.environ.get("BUILD_DIR") or os.path.join(root, "build")
    candidates = [os.path.join(build, folder, "layout_solver_bench") for folder in ("bench", "tests")]
    for path in candidates:
        if os.access(path, os.X_OK):
            return path
    sys.exit("no layout_solver_bench in " + " or ".join(candidates) +
             " (configure with -DVANTUO_BUILD_BENCH=ON and build it, or name it)")


def main():
    args = sys.argv[1:]
    cpu = "2"
    if "--cpu" in args:
        i = args.index("--cpu")
        cpu = args[i + 1]
        del args[i : i + 2]
    bench = args[0] if args else find_solver_bench()
    os.sched_setaffinity(0, {int(cpu)})

    with tempfile.TemporaryDirectory() as tmp:
        system = os.path.join(tmp, "system.txt")
        env = dict(os.environ, VANTUO_LAYOUT_SYSTEM=system)
        out = subprocess.run(["taskset", "-c", cpu, bench, "--benchmark_format=json"],
                             env=env, check=True, capture_output=True, text=True).stdout
        ours = {b["name"]: b["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
                for b in json.loads(out)["benchmarks"]}
        names, cons, values, marks = load(system)

    kv, kcons, make = build(names, cons)
    solver = kiwi.Solver()
    for c in kcons:
        solver.addConstraint(c)
    solver.updateVariables()
    worst = max(abs(kv[i].value() - values[i]) for i in kv)
    if worst > 1e-6:
        sys.exit(f"kiwisolver's solution differs from ours by {worst}; not comparing")

    def scratch():
        s = kiwi.Solver()
        for c in kcons:
            s.addConstraint(c)
        s.updateVariables()

    def remove_add(index, var, values):
        s = kiwi.Solver()
        for i, c in enumerate(kcons):
            if i != index:
                s.addConstraint(c)
        a = kv[var] == values[0]
        b = kv[var] == values[1]
        s.addConstraint(a)
        state = [False]

        def step():
            state[0] = not state[0]
            s.removeConstraint(a if state[0] else b)
            s.addConstraint(b if state[0] else a)
            s.updateVariables()

        return step

    def suggest(index, var, weight):
        s = kiwi.Solver()
        for i, c in enumerate(kcons):
            if i != index:
                s.addConstraint(c)
        s.addEditVariable(kv[var], weight)
        state = [False]

        def step():
            state[0] = not state[0]
            s.suggestValue(kv[var], 40.0 if state[0] else 12.0)
            s.updateVariables()

        return step

    inset, gap = marks["inset"], marks["gap"]
    w999 = 10 ** (999 / 150)
    # Rows without a mark are one operation on both sides. kiwisolver has no
    # in-place constant: its users move a rule's constant with an edit
    # variable in the rule's place (the rules are "variable == constant"),
    # so that is set beside our in-place change, marked; the suggestion rows
    # below them are that very operation on both sides.
    rows = [
        ("solve from scratch", ours["BM_SolveFromScratch"], per_op(scratch)),
        ("change the middle gap's constant *", ours["BM_ChangeConstantMiddleGap"],
         per_op(suggest(gap[0], gap[1], w999))),
        ("change the top inset's constant *", ours["BM_ChangeConstantTopInset"],
         per_op(suggest(inset[0], inset[1], w999))),
        ("suggest a value for the middle gap", ours["BM_SuggestValueMiddleGap"],
         per_op(suggest(gap[0], gap[1], w999))),
        ("suggest a value for the top inset", ours["BM_SuggestValueTopInset"],
         per_op(suggest(inset[0], inset[1], w999))),
        ("remove and add the top inset rule", ours["BM_RemoveAddTopInset"],
         per_op(remove_add(inset[0], inset[1], (40.0, 12.0)))),
    ]
    print(f"{len(cons)} constraints, {len(names)} variables, one core (cpu {cpu}), CPU time per operation")
    print(f"{'operation':38} {'vantuo':>12} {'kiwisolver':>12} {'ratio':>7}")
    for name, a, b in rows:
        print(f"{name:38} {a * 1e6:10.2f}us {b * 1e6:10.2f}us {b / a:6.1f}x")
    print("* ours changes the required rule's constant in place; kiwisolver, which has no in-place\n"
          "  constant, moves an edit variable standing in the rule's place (priority 999)")
    print(f"kiwisolver's figures include the Python side of each call: {binding_overhead() * 1e6:.2f}us a step\n"
          "  (the same suggestion on a solver of one variable)")
    print(f"kiwisolver's updateVariables alone on this system: {per_op(solver.updateVariables) * 1e6:.2f}us\n"
          "  (every kiwisolver step above ends with it)")


if __name__ == "__main__":
    main()
