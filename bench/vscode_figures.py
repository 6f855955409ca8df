#!/usr/bin/python3
"""Prints bench/vscode's figures from the times that tests/vscode_test.py
--bench wrote, in ms, one for each stop, as JSON.

    bench/vscode_figures.py TIMES.json
"""

import json
import statistics
import sys


def main():
    with open(sys.argv[1]) as f:
        times = json.load(f)
    # The first stop also takes VS Code's first showing of a stop: apart.
    first, rest = times[0], sorted(times[1:])
    print('vscode: stop to report shown, over %d stops: median %.1f ms, 90th percentile %.1f ms, slowest %.1f ms; '
          'the first stop %.1f ms (goal: at most 100 ms)'
          % (len(rest), statistics.median(rest), rest[int(0.9 * (len(rest) - 1))], rest[-1], first))


if __name__ == '__main__':
    main()
