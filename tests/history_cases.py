#!/usr/bin/python3
"""The comparison and history cases of tests/history_cases.json against the
gdb command's own history (gdb/dump_resources_gdb/history.py and
report.py, which need no gdb), on the console tool's reports, and its recording's names
(names.py) and its rule of a read while the target runs (reads.py) against
the table's; tests/history_cases.js runs the same cases against the page's
and the extension's.

    tests/history_cases.py TOOL

TOOL is the console tool. Prints a line for each case, then "N passed, N
failed"; exits 1 when one failed.
"""

import importlib
import json
import os
import subprocess
import sys
import tempfile
import types

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import dumps  # noqa: E402


def load(*names):
    """Modules of the gdb package that need no gdb, as the package holds
    them, its __init__ (which needs gdb) not run."""
    package = types.ModuleType('dump_resources_gdb')
    package.__path__ = [os.path.join(TOP, 'gdb', 'dump_resources_gdb')]
    sys.modules['dump_resources_gdb'] = package
    return [importlib.import_module('dump_resources_gdb.' + name) for name in names]


def number(value):
    """A field's number, given as one or as its hexadecimal."""
    return int(value, 16) if isinstance(value, str) else value


def slot_bytes(edit):
    """The 76 bytes of a slot that a stop writes, as the target holds them."""
    path = bytearray(edit['path'].encode('latin-1').ljust(64, b'\0'))
    for at, text in edit.get('pathBytes', {}).items():
        path[int(at):int(at) + len(text)] = text.encode('latin-1')
    return dumps.encode_slot(bytes(path), number(edit.get('mq', 0)), number(edit.get('owner', 0)),
                             number(edit.get('pathLen', 0)))


def reports(tool, case):
    """The tool's report of the dump at each stop of case."""
    with open(os.path.join(TOP, case['base']), 'rb') as f:
        dump = bytearray(f.read())
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'stop.dump')
        for edits in case['stops']:
            for edit in edits:
                dump[76 * edit['slot']:76 * edit['slot'] + 76] = slot_bytes(edit)
            with open(path, 'wb') as f:
                f.write(dump)
            out.append(subprocess.run([tool, path], stdout=subprocess.PIPE, check=True).stdout.decode('latin-1'))
    return out


def block(report, slot):
    """Slot's lines in report, told by the Resource lines alone: from its
    own to the next, or to the report's closing empty line."""
    lines = report.splitlines(True)
    start = next(i for i, line in enumerate(lines) if line.startswith('Resource %d : ' % slot))
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith('Resource ') or lines[i] == '\n')
    return ''.join(lines[start:end])


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__.split('\n\n')[1])
    history, names, reads, report = load('history', 'names', 'reads', 'report')
    with open(os.path.join(HERE, 'history_cases.json')) as f:
        table = json.load(f)
    cases = table['cases']
    failed = 0
    for case in cases:
        told = reports(sys.argv[1], case)
        kept = history.TableHistory()
        running = case.get('running', [False] * len(told))
        changed = [kept.add(report.slot_lines(text), live) for text, live in zip(told, running)]
        labels = [line.split(':')[0] for line in case['history']]
        got = [changed, kept.report_lines(), {slot: kept.slot_reports(int(slot)) for slot in case['slot_history']}]
        want = [case['changed'], ''.join(line + '\n' for line in case['history']),
                {slot: ''.join('%s:\n%s' % (labels[n - 1], block(told[n - 1], int(slot))) for n in where)
                 for slot, where in case['slot_history'].items()}]
        if got != want:
            failed += 1
            print('history-cases: FAILED: %s:\n  got  %r\n  want %r' % (case['name'], got, want))
        else:
            print('history-cases: ok: %s' % case['name'])
    # The rule of a read while the target runs.
    with open(os.path.join(TOP, 'examples', 'sample.dump'), 'rb') as f:
        a = f.read()
    with open(os.path.join(TOP, 'examples', 'changed.dump'), 'rb') as f:
        b = f.read()
    tables = {'a': a, 'b': b, 't': b[:912] + a[912:]}
    for row in table['live_reads']['rows']:
        given = [tables[name] for name in row['reads']]
        used = [1]

        def read():
            used[0] += 1
            return given[used[0] - 1]
        got = [reads.settled(read, tables[row['last']], given[0]), used[0]]
        want = [row['taken'] and tables[row['taken']], row['used']]
        if got != want:
            failed += 1
            print('history-cases: FAILED: the live reads: %s: took %s in %d reads' % (
                row['name'], next((k for k, v in tables.items() if v == got[0]), None), got[1]))
        else:
            print('history-cases: ok: the live reads: %s' % row['name'])
    rows = table['dump_names']
    got = [[[name, names.dump_number(name)] for name, _ in rows['names']],
           [[numbers, names.dumps_named(numbers)] for numbers, _ in rows['runs']]]
    if got != [rows['names'], rows['runs']]:
        failed += 1
        print('history-cases: FAILED: the recording\'s names:\n  got  %r\n  want %r' % (got, [rows['names'], rows['runs']]))
    else:
        print('history-cases: ok: the recording\'s names')
    print('%d passed, %d failed' % (len(cases) + len(table['live_reads']['rows']) + 1 - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
