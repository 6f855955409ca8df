#!/usr/bin/python3
"""The gdb command's pretty-printers through each debug adapter of
tests/vscode/adapters.js that runs gdb, as an IDE's Variables view and its
watch expressions ask for a value, on the host's tests/target_memory and on
the MIPS board of tests/board under qemu.

    tests/dap_printers.py [--gdb-root ROOT] TOOLS BUILD

TOOLS: where `scripts/npm-tools --server` installed node and CDT's adapter;
BUILD: a build of the tree, with the tool and tests/target_memory; ROOT: a
Debian 13 root with gdb 16 and gdb-multiarch (scripts/debian-root), without
which gdb's own DAP is not tried, as the test says. Each adapter runs the
gdb command's script at its start. At the first stop, where the table is
the sample's, and at the next, where it is examples/changed.dump, the table
is evaluated as a watch: gdb's DAP shows how many slots are in use, with
the 24 slots as its indexed children, each the tool's line; CDT's adapter,
over gdb/MI, shows "{...}" with no children, as gdb/MI gives a value with
children; and slots 3 and 12 on their own are the tool's lines in both.
Prints a line for each check; exits 1 at the first that fails.

Needs: the packages of the groups vscode, gdb and build in .ci/packages.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dumps  # noqa: E402
from boards import boards, stop_boards  # noqa: E402
from dap_answers import Adapter, gdb_rows, staged  # noqa: E402
from reporting import lines  # noqa: E402

say, ok, fail = lines('dap-printers')


def check(name, got, want):
    if got != want:
        fail('%s: got %r, not %r' % (name, got, want))
    ok(name)


def expect_stop(adapter, frame, table, report, children, stop):
    """The table and two of its slots, evaluated as watches, at a stop
    whose report is report."""
    slots = dumps.slot_lines(report)

    def evaluate(expression):
        answer = adapter.request('evaluate', {'expression': expression, 'frameId': frame, 'context': 'watch'})
        if not answer['success']:
            fail('%s, evaluate %s: %s' % (stop, expression, answer.get('message')))
        return answer['body']

    body = evaluate(table)
    if children:
        check('%s: %s, the summary with 24 indexed children' % (stop, table),
              (body['result'], body.get('indexedVariables'), body['variablesReference'] > 0),
              (dumps.printed_table(report).split(' = ', 1)[0], 24, True))
        shown = adapter.request('variables', {'variablesReference': body['variablesReference']})['body']['variables']
        check('%s: its children, each a slot as the tool decodes it' % stop,
              [(v['name'], v['value']) for v in shown],
              [('[%d]' % i, dumps.printed_slot(slots[i])) for i in range(dumps.SLOTS)])
    else:
        check('%s: %s, as gdb/MI gives a value with children, none shown' % (stop, table),
              (body['result'], body['variablesReference']), ('{...}', 0))
    for i in (3, 12):
        check('%s: %s[%d], the slot as the tool decodes it' % (stop, table, i),
              evaluate('%s[%d]' % (table, i))['result'], dumps.printed_slot(slots[i]))


def debug(row, table, reports):
    """One session of the adapter of row, to the table's second stop."""
    adapter = Adapter(row['start'])
    try:
        adapter.start(row['config']['request'], row['config'], 'dap-printers')
        # A board that the attach keeps halted at its reset stops there first.
        before = 1 if row.get('haltsAtAttach') else 0
        for n in range(before + 2):
            stopped = adapter.event('stopped')
            thread = stopped['body'].get('threadId') or adapter.request('threads')['body']['threads'][0]['id']
            if n >= before:
                frames = adapter.request('stackTrace', {'threadId': thread, 'startFrame': 0, 'levels': 1})
                expect_stop(adapter, frames['body']['stackFrames'][0]['id'], table, reports[n - before],
                            row['showsChildren'], '%s, %s' % (row['name'], ('first stop', 'next stop')[n - before]))
            if n <= before:
                adapter.request('continue', {'threadId': thread})
        adapter.request('disconnect', {'terminateDebuggee': row['config']['request'] == 'launch'})
    finally:
        adapter.process.kill()
        adapter.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--gdb-root')
    parser.add_argument('tools')
    parser.add_argument('build')
    args = parser.parse_args()
    tools, build = os.path.abspath(args.tools), os.path.abspath(args.build)
    scratch = tempfile.mkdtemp(prefix='dap-printers.')
    qemu = []
    try:
        tool, target = staged(build, scratch, 'tests/target_memory')
        firmware, sockets, board_dumps = boards(scratch, os.path.join(tools, 'bin', 'node'), qemu)
        dump_files = board_dumps[1:]
        reports = [subprocess.run([tool, dump], check=True, stdout=subprocess.PIPE).stdout.decode('latin-1')
                   for dump in dump_files]
        rows = gdb_rows(tools, scratch, args.gdb_root, tool, target, dump_files, sockets, firmware)
        if not args.gdb_root:
            say("no --gdb-root: gdb 16's own DAP is not tried")
        for row in rows:
            debug(row, '__resources' if row['on'] == 'board' else 'typedTable', reports)
        say('passed, through %d adapters' % len(rows))
    finally:
        stop_boards(qemu)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
