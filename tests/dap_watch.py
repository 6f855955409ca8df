#!/usr/bin/python3
"""dump-resources-watch typed in an IDE's Debug Console, through each debug
adapter of tests/vscode/adapters.js that runs gdb on the host (CDT's, gdb
16's own DAP), on tests/slot_writers.cpp, as VS Code passes what a user
types there: at main, the table reported and slot 5 watched; then continue
stops at the slot's first change, a stop as any other for the IDE, with
the watch's lines in the Debug Console.

    tests/dap_watch.py [--gdb-root ROOT] TOOLS BUILD

TOOLS, BUILD and ROOT as for tests/dap_printers.py. Prints a line for each
check; exits 1 at the first that fails.

Needs: the packages of the groups vscode, gdb and build in .ci/packages.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dap_answers import PATIENCE, Adapter, gdb_rows, staged  # noqa: E402
from gdb_watch import shown_paths, want_stop  # noqa: E402
from reporting import lines  # noqa: E402

say, ok, fail = lines('dap-watch')


def console_until(adapter, text, what):
    """The Debug Console's text, its paths to the target's source as the
    file's name, once it holds text: the adapter's output events, in
    order."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        said = shown_paths(''.join(m['body'].get('output', '') for m in adapter.events if m['event'] == 'output'))
        if text in said:
            return said
        m = adapter.message()
        if m['type'] == 'event':
            adapter.events.append(m)
        elif m['type'] == 'request':
            adapter.reply(m, False)
    fail('%s: the Debug Console did not show:\n%s\nbut:\n%s' % (what, text, said))


def watch(row):
    adapter = Adapter(row['start'])
    try:
        adapter.start(row['config']['request'], row['config'], 'dap-watch', functions=('main',))
        stopped = adapter.event('stopped')
        thread = stopped['body'].get('threadId') or adapter.request('threads')['body']['threads'][0]['id']
        frames = adapter.request('stackTrace', {'threadId': thread, 'startFrame': 0, 'levels': 1})
        frame = frames['body']['stackFrames'][0]['id']
        for command in ('dump-resources resourceTable', 'dump-resources-watch 5'):
            answer = adapter.request('evaluate', {'expression': row['console'] + command, 'frameId': frame,
                                                  'context': 'repl'})
            if not answer['success']:
                fail('%s: %s typed in the Debug Console: %s' % (row['name'], command, answer.get('message')))
        adapter.request('continue', {'threadId': thread})
        stopped = adapter.event('stopped')
        frames = adapter.request('stackTrace', {'threadId': thread, 'startFrame': 0, 'levels': 1})
        top = frames['body']['stackFrames'][0]
        if top['name'].split('(')[0] != 'main' or top.get('line') != 72:
            fail('%s: the watch stopped at %s, line %s, not main\'s line 72' % (row['name'], top['name'], top.get('line')))
        console_until(adapter, want_stop(0, 'Resource 5 : ()\n'), row['name'])
        ok('%s: dump-resources-watch 5 typed in the Debug Console, then continue: a stop (%s) in main after '
           'copyPath, its lines in the Debug Console' % (row['name'], stopped['body'].get('reason')))
        adapter.request('disconnect', {'terminateDebuggee': True})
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
    scratch = tempfile.mkdtemp(prefix='dap-watch.')
    try:
        tool, target = staged(build, scratch, 'tests/slot_writers')
        rows = [row for row in gdb_rows(tools, scratch, args.gdb_root, tool, target) if row['on'] == 'host']
        if not args.gdb_root:
            say("no --gdb-root: gdb 16's own DAP is not tried")
        for row in rows:
            watch(row)
        say('passed, through %d adapters' % len(rows))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
