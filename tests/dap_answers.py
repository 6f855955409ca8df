#!/usr/bin/python3
"""What a debug adapter answers to evaluate, recorded at a real stop.

    tests/dap_answers.py CONFIG EXPRESSION...

CONFIG is a JSON file: {"command": [the adapter and its arguments],
"request": "launch" or "attach", "arguments": {that request's arguments},
"stops": how many stopped events to wait for (default 1; a board attached
to stops once at the attach)}. The script drives the adapter over stdin and
stdout as VS Code does: initialize (types and memory references asked for),
the request, a function breakpoint on tableReady, configurationDone; at the
stop asked for, the top frame, then evaluate of each EXPRESSION in the
context "watch". It prints a JSON object: for each expression, the
adapter's result, type and memoryReference, or its error. The extension's
tests hold such answers in tests/vscode/answers/, one file an adapter:
recorded, not made up.

Its Adapter, and the rows of the adapters that run gdb made to load the
gdb command (gdb_rows), serve tests/dap_printers.py and tests/dap_watch.py.
"""

import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

PATIENCE = 60


class Adapter:
    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.seq = 0
        self.events = []

    def send(self, command, arguments=None):
        self.seq += 1
        body = json.dumps({'seq': self.seq, 'type': 'request', 'command': command,
                           'arguments': arguments or {}}).encode()
        self.process.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        self.process.stdin.flush()
        return self.seq

    def message(self):
        length = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit('dap-answers: the adapter ended')
            line = line.strip()
            if not line:
                break
            if line.lower().startswith(b'content-length:'):
                length = int(line.split(b':')[1])
        return json.loads(self.process.stdout.read(length))

    def request(self, command, arguments=None):
        seq = self.send(command, arguments)
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            m = self.message()
            if m['type'] == 'response' and m['request_seq'] == seq:
                return m
            if m['type'] == 'event':
                self.events.append(m)
            elif m['type'] == 'request':  # runInTerminal and the like: refused
                self.reply(m, False)
        raise SystemExit('dap-answers: no answer to ' + command)

    def reply(self, request, success):
        self.seq += 1
        body = json.dumps({'seq': self.seq, 'type': 'response', 'request_seq': request['seq'],
                           'command': request['command'], 'success': success}).encode()
        self.process.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        self.process.stdin.flush()

    def start(self, request, arguments, client, functions=('tableReady',)):
        """Starts a session as VS Code does: initialize (types and memory
        references asked for, as client), the request, function breakpoints
        (on tableReady), configurationDone."""
        self.request('initialize', {'clientID': 'vscode', 'adapterID': client, 'linesStartAt1': True,
                                    'columnsStartAt1': True, 'pathFormat': 'path', 'supportsVariableType': True,
                                    'supportsMemoryReferences': True, 'supportsRunInTerminalRequest': False})
        # The request's answer may come only after configurationDone.
        self.send(request, arguments)
        self.event('initialized')
        self.request('setFunctionBreakpoints', {'breakpoints': [{'name': name} for name in functions]})
        self.request('configurationDone')

    def event(self, name):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            for i, m in enumerate(self.events):
                if m['event'] == name:
                    return self.events.pop(i)
            m = self.message()
            if m['type'] == 'event':
                self.events.append(m)
            elif m['type'] == 'request':
                self.reply(m, False)
        raise SystemExit('dap-answers: no %s event' % name)


def staged(build, scratch, program):
    """The console tool and program (a path in build, as
    'tests/target_memory') copied into scratch with the gdb command's
    script, where gdb 16's root sees them too: the tool's path and the
    program's."""
    for f in ('dump_resources', program):
        shutil.copy(os.path.join(build, f), scratch)
    shutil.copytree(os.path.join(os.path.dirname(HERE), 'gdb'), os.path.join(scratch, 'gdb'))
    return os.path.join(scratch, 'dump_resources'), os.path.join(scratch, os.path.basename(program))


def gdb_rows(tools, scratch, gdb_root, tool, target, dumps=(), sockets=None, firmware=None):
    """The rows of tests/vscode/adapters.js that run gdb, each made to load
    the gdb command staged in scratch and to run the tool at its start:
    on the host, of target on dumps; on a board, at its socket of sockets,
    running firmware. TOOLS is where scripts/npm-tools installed node and
    CDT's adapter; without gdb_root, gdb 16's rows are left out."""
    node = os.path.join(tools, 'bin', 'node')
    setup = {'gdbRoot': gdb_root and os.path.abspath(gdb_root), 'scratch': scratch, 'node': node,
             'cdt': os.path.join(tools, 'adapters/node_modules/cdt-gdb-adapter'), 'target': target,
             'firmware': firmware}
    return json.loads(subprocess.run(
        [node, os.path.join(HERE, 'vscode', 'adapters.js'),
         json.dumps({'setup': setup, 'dumps': list(dumps), 'sockets': sockets or {},
                     'gdbCommands': ['source ' + os.path.join(scratch, 'gdb', 'dump-resources.py'),
                                     'set dump-resources-program ' + tool]})],
        check=True, stdout=subprocess.PIPE).stdout)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__.split('\n\n')[1])
    with open(sys.argv[1]) as f:
        config = json.load(f)
    adapter = Adapter(config['command'])
    try:
        adapter.start(config['request'], config['arguments'], 'dap-answers')
        for _ in range(config.get('stops', 1)):
            stopped = adapter.event('stopped')
            if _ + 1 < config.get('stops', 1):
                adapter.request('continue', {'threadId': stopped['body'].get('threadId', 1)})
        thread = stopped['body'].get('threadId') or adapter.request('threads')['body']['threads'][0]['id']
        frames = adapter.request('stackTrace', {'threadId': thread, 'startFrame': 0, 'levels': 1})
        frame = frames['body']['stackFrames'][0]['id']
        answers = {}
        for expression in sys.argv[2:]:
            answer = adapter.request('evaluate', {'expression': expression, 'frameId': frame, 'context': 'watch'})
            row = answers[expression] = {}
            if answer['success']:
                for key in ('result', 'type', 'memoryReference'):
                    if key in answer['body']:
                        row[key] = answer['body'][key]
            else:
                row['error'] = answer.get('message') or (answer.get('body') or {}).get('error', {}).get('format')
        adapter.request('disconnect', {'terminateDebuggee': config['request'] == 'launch'})
        print(json.dumps(answers, indent=1, sort_keys=True))
    finally:
        adapter.process.kill()
        adapter.process.wait()


if __name__ == '__main__':
    main()
