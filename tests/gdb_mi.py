#!/usr/bin/python3
"""Reads the log of a gdb/MI session of tests/gdb_command, as an IDE reads
gdb's answers, and checks each command's console records and result
record against the rows below: the command typed in a debug console, and
the typed table as a Variables view asks for it, through the
pretty-printers (a varobj, its children, and what changed at the next
stop).

    tests/gdb_mi.py LOG SAMPLE CHANGED

LOG: what gdb -i=mi2 wrote for the commands that tests/gdb_command sends;
SAMPLE: the tool's report of the table at that stop; CHANGED: its report
at the next. Exits 1, naming the command, on a difference.
"""

import ast
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dumps  # noqa: E402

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


def parsed(text):
    """A result record's results (after its class and comma) as Python: a
    tuple as a dict, a list as a list, a string as a str."""
    at = 0

    def value():
        nonlocal at
        if text[at] == '"':
            end = re.compile(r'"(?:[^"\\]|\\.)*"').match(text, at).end()
            s, at = ast.literal_eval(text[at:end]), end
            return s
        close = {'{': '}', '[': ']'}[text[at]]
        at += 1
        items = []
        while text[at] != close:
            name = re.compile(r'[\w-]+=').match(text, at)
            if name:
                at = name.end()
            items.append((name.group(0)[:-1] if name else None, value()))
            at += text[at] == ','
        at += 1
        return dict(items) if close == '}' else [v for _, v in items]

    text = '{%s}' % text
    return value()


def expect_varobjs(results, sample, changed):
    """The table's varobj, its children and, at the next stop, the
    children that changed: each slot shown as the tool decodes it."""
    before, after = dumps.slot_lines(sample), dumps.slot_lines(changed)
    table = parsed(results.get('10', '').partition(',')[2])
    children = parsed(results.get('11', '').partition(',')[2]).get('children', [])
    update = parsed(results.get('13', '').partition(',')[2]).get('changelist', [])
    rows = [
        ('the table, a varobj with children', table.get('dynamic') == '1' and table.get('has_more') == '1'),
        ('its 24 children, each a slot as the tool decodes it',
         [(c['exp'], c['type'], c['value']) for c in children]
         == [('[%d]' % i, 'VESKResource', dumps.printed_slot(before[i])) for i in range(24)]),
        ('at the next stop, the slots that changed, and only those',
         [(c['name'], c['value']) for c in update]
         == [('t.[%d]' % i, dumps.printed_slot(after[i])) for i in (3, 12)]),
    ]
    for name, ok in rows:
        if not ok:
            sys.exit('gdb_command: FAILED: gdb/MI: %s: %r, %r, %r' % (name, table, children, update))
        print('gdb_command: ok: gdb/MI: %s' % name)


def main():
    log, sample_path, changed_path = sys.argv[1:4]
    with open(sample_path, encoding='latin-1') as f:
        sample = f.read()
    with open(changed_path, encoding='latin-1') as f:
        changed = f.read()
    console, results = records(log)
    # Each row: the token, the console text, and the result record or, for
    # an error, the start of its message.
    rows = [
        ('1', 'the report', sample, 'done'),
        ('2', 'the report and what changed', sample + NO_CHANGE, 'done'),
        ('3', 'an error of one record', '', 'error,msg="dump-resources: No symbol'),
        ('4', 'the history', 'Report 1: the first.\nReport 2: no slot changed.\n', 'done'),
        ('5', 'a folder refused', '',
         'error,msg="dump-resources: cannot record in /dev/null/recording: Not a directory"'),
        ('6', 'a folder taken, and what it holds', "mi-recording holds no dump; this session's reports start at "
         '0001.dump\n', 'done'),
        ('8', 'the report, then the record that failed', sample + NO_CHANGE,
         'error,msg="dump-resources: cannot record the table in mi-recording: '),
        ('15', 'a wrong period refused', '', 'error,msg="dump-resources: usage: set dump-resources-live PERIOD|off'),
        ('16', 'a period set', '', 'done'),
        ('17', 'the period shown', 'dump-resources reads its table every 20 ms while the target runs\n', 'done'),
        ('18', 'the reads turned off', '', 'done'),
    ]
    for token, name, text, result in rows:
        got = results.get(token, '')
        if console.get(token) != text or not got.startswith(result) or got.count('\\n') > 0:
            sys.exit('gdb_command: FAILED: gdb/MI command %s, %s: %r, console %r' % (token, name, got, console.get(token)))
        print('gdb_command: ok: gdb/MI: %s: %s' % (name, got))
    # A slot's timeline, over the three reports above, in gdb/MI's width,
    # which is unlimited: 80 columns.
    timeline = console.get('19', '')
    if not timeline.startswith('Reports 1 to 3.\n      1\nrun   SSS\n 3    444\n') or \
            max(map(len, timeline.splitlines())) > 80 or results.get('19') != 'done':
        sys.exit('gdb_command: FAILED: gdb/MI command 19, a slot\'s timeline: %r, console %r'
                 % (results.get('19'), timeline))
    print('gdb_command: ok: gdb/MI: a slot\'s timeline, in 80 columns: done')
    expect_varobjs(results, sample, changed)


if __name__ == '__main__':
    main()
