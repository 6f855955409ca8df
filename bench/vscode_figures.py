#!/usr/bin/python3
"""Prints bench/vscode's figures, a line for each debug adapter, from the
times that tests/vscode_test.py --bench wrote as JSON: for each adapter,
in ms, one for each stop, to the report shown and to the report made (read
and decoded, before the extension sends it to the view).

    bench/vscode_figures.py TIMES.json
"""

import json
import statistics
import sys


def main():
    with open(sys.argv[1]) as f:
        figures = json.load(f)
    for adapter, times in figures.items():
        # The first stop also takes the session's first showing of a stop:
        # apart.
        first, rest = times['shown'][0], sorted(times['shown'][1:])
        print('vscode, %s: stop to report shown, over %d stops: median %.1f ms, 90th percentile %.1f ms, '
              'slowest %.1f ms; the first stop %.1f ms (goal: at most 100 ms); of that, the report made, '
              'median %.1f ms'
              % (adapter, len(rest), statistics.median(rest), rest[int(0.9 * (len(rest) - 1))], rest[-1], first,
                 statistics.median(times['made'][1:])))


if __name__ == '__main__':
    main()
