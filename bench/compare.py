#!/usr/bin/env python3
"""Two builds of one benchmark program, run in turn.

The build machine's speed drifts by half from one minute to the next, so two
builds timed one after the other compare the minutes, not the builds. This
runs them alternately (ROUNDS rounds of three repetitions each) and prints,
per benchmark and build, the median, quartiles and extremes of a counter.

    bench/compare.py OLD_PROGRAM NEW_PROGRAM [--rounds 8] \\
        [--filter 'IntoEmptyStore/10000|OverStored.*/10000'] [--counter stations/s]
"""
import argparse
import json
import statistics
import subprocess


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--filter", default="IntoEmptyStore/10000|OverStoredStations/10000")
    parser.add_argument("--counter", default="stations/s")
    args = parser.parse_args()

    samples = {}
    for _ in range(args.rounds):
        for number, program in enumerate(args.programs):
            out = subprocess.run(
                [program, "--benchmark_filter=" + args.filter, "--benchmark_repetitions=3",
                 "--benchmark_format=json"],
                capture_output=True, text=True, check=True).stdout
            if not out.strip():
                raise SystemExit(f"{program}: no benchmark matches {args.filter!r}")
            for run in json.loads(out)["benchmarks"]:
                if run.get("run_type") != "iteration" or args.counter not in run:
                    continue
                samples.setdefault((run["run_name"], number), []).append(run[args.counter])

    for (name, number), values in sorted(samples.items()):
        values.sort()
        low, _, high = statistics.quantiles(values, n=4) if len(values) > 1 else (values[0],) * 3
        print(f"{name:45s} {args.programs[number]:40s} n={len(values):3d} "
              f"median {statistics.median(values):10.1f}  quartiles {low:10.1f}-{high:10.1f}  "
              f"min {values[0]:10.1f}  max {values[-1]:10.1f}")


if __name__ == "__main__":
    main()
