#!/usr/bin/python3
"""Reads the log of a gdb/MI session of tests/gdb-command, as an IDE reads
gdb's answers, and checks each command's console records and result
record against the rows below.

    tests/gdb_mi.py LOG SAMPLE

LOG: what gdb -i=mi2 wrote for the commands that tests/gdb-command sends;
SAMPLE: the tool's report of the table at that stop. Exits 1, naming the
command, on a difference.
"""

import ast
import sys

NO_CHANGE = 'No slot changed since the last report of this table.\n'


def records(path):
    """Each command's console records, joined, and its result record, by
    the command's token."""
    console, results, said = {}, {}, []
    with open(path, encoding='latin-1') as f:
        for line in f:
            line = line.rstrip('\n')
            # Each command's records come after gdb's prompt.
            if line.startswith('(gdb)'):
                said = []
            elif line.startswith('~'):
                said.append(ast.literal_eval(line[1:]))
            elif line[:1].isdigit() and '^' in line:
                token, result = line.split('^', 1)
                console[token], results[token], said = ''.join(said), result, []
    return console, results


def main():
    log, sample_path = sys.argv[1:3]
    with open(sample_path, encoding='latin-1') as f:
        sample = f.read()
    console, results = records(log)
    # Each row: the token, the console text, and the result record or, for
    # an error, the start of its message.
    rows = [
        ('1', 'the report', sample, 'done'),
        ('2', 'the report and what changed', sample + NO_CHANGE, 'done'),
        ('3', 'an error of one record', '', 'error,msg="dump-resources: No symbol'),
        ('4', 'the history', 'Report 1: the first.\nReport 2: no slot changed.\n', 'done'),
        ('6', 'the report, then the record that failed', sample + NO_CHANGE,
         'error,msg="dump-resources: cannot record the table in /dev/null/recording: Not a directory"'),
    ]
    for token, name, text, result in rows:
        got = results.get(token, '')
        if console.get(token) != text or not got.startswith(result) or got.count('\\n') > 0:
            sys.exit('gdb-command: FAILED: gdb/MI command %s, %s: %r, console %r' % (token, name, got, console.get(token)))
        print('gdb-command: ok: gdb/MI: %s: %s' % (name, got))


if __name__ == '__main__':
    main()
