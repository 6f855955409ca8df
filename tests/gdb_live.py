#!/usr/bin/python3
"""The gdb command's reads of a running target, with gdb driven as a user
types at its prompt, over pipes, so that gdb's event loop runs between
commands:

    tests/gdb_live.py native|non-stop SCRIPT TARGET TOOL
        TARGET (tests/target_memory.cpp, run with --live) stops once, at
        the recording's first dump, where a period set before a report is
        said to wait for one, then the table is reported and recorded;
        then, running in the background, it takes the recording's other
        dumps from a FIFO: each that changes the report gives one line
        that names the slots that changed, read while running, and none
        other does; the history tells those reports apart; the recording
        holds each; with the comparison off, the line says only that the
        table changed; once the FIFO closes, the target unmaps its table and
        runs on, and one line says that it can no longer be read, once.
        With non-stop, the same, under gdbserver in non-stop mode.
    tests/gdb_live.py remote SCRIPT TARGET TOOL
        TARGET under gdbserver, in all-stop mode: one line says that gdb
        cannot read it while it runs, once each run of the target; the
        command itself, as the target runs, gives one line.
    tests/gdb_live.py torn SCRIPT TARGET TOOL
        TARGET under gdbserver in non-stop mode, behind tests/remote_tear.py,
        which writes examples/changed.dump over the sample torn, its second
        half only once gdb has read the table half-written: the table is
        taken whole, never half-written.
    tests/gdb_live.py exit [--gdb-root ROOT] SCRIPT TARGET TOOL
        gdb ended every way a user ends it, with the reads set and one of
        their events waiting to run: it exits with its own status, never a
        crash; with ROOT, a Debian 13 root (scripts/debian-root), in its
        gdb too.

Prints a line for each check; exits 1 at the first that fails, 77 (a skip,
for CTest) when gdb is not installed, or, but for native and exit,
gdbserver.
"""

import os
import queue
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dumps  # noqa: E402
import reporting  # noqa: E402

say, ok, fail = reporting.lines('gdb_live')

PATIENCE_S = 60
PROMPT = '(gdb) '


class Gdb:
    """gdb at its prompt: commands sent, its lines waited for; gdb is the
    command that runs it."""

    def __init__(self, args, gdb=('gdb',)):
        self.process = subprocess.Popen(list(gdb) + ['-nx', '-q', '-ex', 'set pagination off', '-ex', 'set confirm off']
                                        + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, encoding='latin-1', bufsize=1)
        self.lines = []
        self.arrived = queue.Queue()
        threading.Thread(target=self.reader, daemon=True).start()

    def reader(self):
        for line in self.process.stdout:
            while line.startswith(PROMPT):
                line = line[len(PROMPT):]
            self.arrived.put(line.rstrip('\n'))
        self.arrived.put(None)

    def send(self, *commands):
        for command in commands:
            self.process.stdin.write(command + '\n')
        self.process.stdin.flush()

    def expect(self, pattern, what):
        """The next line that matches pattern, and the lines before it."""
        before = []
        try:
            while True:
                line = self.arrived.get(timeout=PATIENCE_S)
                if line is None:
                    fail('%s: gdb ended first, after:\n%s' % (what, '\n'.join(self.lines)))
                self.lines.append(line)
                if re.search(pattern, line):
                    return line, before
                before.append(line)
        except queue.Empty:
            fail('%s: waited %d s, after:\n%s' % (what, PATIENCE_S, '\n'.join(self.lines)))

    def quit(self):
        self.send('kill', 'quit')
        self.process.stdin.close()
        self.process.wait(timeout=PATIENCE_S)


def report_and_run(gdb, marker, table='resourceTable'):
    """At the target's stop in tableReady: the table reported, then read
    every 20 ms while the target runs in the background."""
    gdb.send('dump-resources ' + table, 'echo %s\\n' % marker)
    gdb.expect('^%s$' % marker, 'the first report')
    gdb.send('set dump-resources-live 20', 'delete', 'continue &')


def gdbserver(target, *args):
    """gdb's command that runs target under gdbserver, over a pipe."""
    return ['-ex', 'target remote | exec gdbserver - %s %s' % (target, ' '.join(args))]


def native(script, target, tool, scratch, non_stop=False):
    stops = dumps.recording()
    paths = []
    for name, (dump, _) in zip(dumps.recording_names(len(stops)), stops):
        paths.append(os.path.join(scratch, name))
        with open(paths[-1], 'wb') as f:
            f.write(dump)
    fifo, folder = os.path.join(scratch, 'live.fifo'), os.path.join(scratch, 'recorded')
    os.mkfifo(fifo)
    # The table in pages of its own, unmapped once the FIFO closes.
    start = ['-ex', 'run', '--args', target, '--live', fifo, '--unmap', paths[0]]
    if non_stop:
        start = ['-ex', 'set non-stop on'] + gdbserver(target, '--live', fifo, '--unmap', paths[0]) + \
            ['-ex', 'continue', target]
    gdb = Gdb(['-x', script, '-ex', 'set dump-resources-program ' + tool, '-ex', 'set dump-resources-record ' + folder,
               '-ex', 'break tableReady'] + start)
    gdb.expect(r'^Breakpoint 1, .*tableReady', 'the first stop')
    # A wrong period is refused in one line, and the setting kept.
    gdb.send('set dump-resources-live soon', 'set dump-resources-live', 'show dump-resources-live')
    refused, _ = gdb.expect(r'dump-resources-live', 'a wrong period refused')
    empty, _ = gdb.expect(r'dump-resources-live', 'no period refused')
    shown, _ = gdb.expect(r'^dump-resources reads', 'the period shown')
    usage = 'dump-resources: usage: set dump-resources-live PERIOD|off, PERIOD in milliseconds from 1 to 9999999'
    if (refused, empty, shown) != (usage + ', not soon', usage, 'dump-resources reads its table at stops only'):
        fail('a wrong period: %r, then %r, then %r' % (refused, empty, shown))
    ok('a wrong period refused in one line, the setting kept: %s' % shown)
    # Set before any report: said at once, and by show, that nothing is read yet.
    gdb.send('set dump-resources-live 250', 'show dump-resources-live', 'set dump-resources-live off')
    none_yet = 'no table has been reported yet in this session: the reads start once dump-resources reports one'
    said, _ = gdb.expect(r'reported yet', 'the period set before a report')
    shown, _ = gdb.expect(r'reported yet', 'the period shown before a report')
    if (said, shown) != (none_yet[0].upper() + none_yet[1:] + '.',
                         'dump-resources reads its table every 250 ms while the target runs; ' + none_yet):
        fail('the period set before a report: %r, then %r' % (said, shown))
    ok('the period set before a report: %s | %s' % (said, shown))
    report_and_run(gdb, 'reported', 'resourceTablePointer')
    with open(fifo, 'wb', buffering=0) as feed:
        want = []
        for (dump, changed) in stops[1:]:
            feed.write(dump)
            if changed:
                want.append('Read while running, changed since the last report of this table: %s.'
                            % dumps.slots_named(changed))
                line, before = gdb.expect(r'^Read while running', 'the table changed while running')
                if line != want[-1] or any(b.startswith('Read while running') for b in before):
                    fail('while running: %r, after %r; want %r' % (line, before, want[-1]))
        ok('each table that changes the report, and only those, named while running: %s' % ' | '.join(want))
        gdb.send('dump-resources-history', 'echo told\\n')
        _, told = gdb.expect('^told$', 'the history')
        labels = ['Report 1'] + ['Report %d, read while running' % (i + 2) for i in range(len(want))]
        kept = dumps.history_lines(labels, [None] + [c for _, c in stops[1:] if c])
        if told[-len(kept):] != kept:
            fail('the history: %r; want %r' % (told, kept))
        ok('the history tells the reports read while running apart: %s' % ' | '.join(kept))
        gdb.send('dump-resources-timeline 3')
        kinds, _ = gdb.expect(r'^run ', 'the timeline')
        if kinds != 'run   S' + 'L' * len(want):
            fail('the timeline tells the reports read while running apart as %r' % kinds)
        ok('the timeline tells the reports read while running apart: %s' % kinds)
        # The setting taken before the table is written.
        gdb.send('set dump-resources-compare off', 'echo compare-off\\n')
        gdb.expect('^compare-off$', 'the comparison off')
        feed.write(stops[0][0])
        line, _ = gdb.expect(r'^Read while running', 'the table changed, with the comparison off')
        if not re.fullmatch(r'Read while running: the table at 0x[0-9a-f]+ changed\.', line):
            fail('with the comparison off: %r' % line)
        ok('with the comparison off: %s' % line)
    # The FIFO closed: the table unmapped, the target running on.
    lost = ('dump-resources: the table at 0x[0-9a-f]+ can no longer be read while the target runs '
            '\\(Cannot access memory at address 0x[0-9a-f]+\\); its last report is Report %d, read while running$'
            % (len(want) + 2))
    line, before = gdb.expect(lost, 'the line that the table can no longer be read')
    if any('dump-resources:' in b for b in before):
        fail('before the table could no longer be read: %r' % before)
    ok('the table unmapped while the target runs: %s' % line)
    gdb.quit()
    if sum(bool(re.search(lost, seen)) for seen in gdb.lines) != 1:
        fail('said more than once: %s' % line)
    recorded = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), 'rb') as f:
            recorded.append(f.read())
    if recorded != [d for d, c in stops if c is None or c] + [stops[0][0]]:
        fail('the recording holds %d dumps, not the stop\'s and each read while running' % len(recorded))
    ok('the recording holds the stop\'s table and each read while running, in order')


def remote(script, target, tool, scratch):
    fifo = os.path.join(scratch, 'live.fifo')
    os.mkfifo(fifo)
    sample = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'examples', 'sample.dump')
    gdb = Gdb(['-x', script, '-ex', 'set dump-resources-program ' + tool] + gdbserver(target, '--live', fifo, sample)
              + ['-ex', 'break tableReady', '-ex', 'continue', target])
    gdb.expect(r'^Breakpoint 1, .*tableReady', 'the first stop')
    report_and_run(gdb, 'reported')
    said = 'dump-resources: gdb cannot read the table at 0x[0-9a-f]+ while the target runs \\(.+\\): ' \
           'it is reported at stops only$'
    line, _ = gdb.expect(said, 'the line that it cannot read while running')
    # The command itself, as the target runs: one line, not gdb's three.
    gdb.send('dump-resources resourceTable', 'echo refused\\n')
    _, refused = gdb.expect('^refused$', 'the command refused while the target runs')
    address = re.search(r'at (0x[0-9a-f]+)', line).group(1)
    if [r for r in refused if r.strip()] != ['dump-resources: cannot read 1824 bytes at %s: Cannot execute this '
                                             'command while the target is running.' % address]:
        fail('the command while the target runs: %r' % refused)
    ok('the command while the target runs: one line, %s' % refused[-1])
    # Said again in the target's next run, once.
    gdb.send('interrupt')
    gdb.expect(r'SIGINT|stopped', 'the target stopped')
    gdb.send('continue &')
    gdb.expect(said, 'the line again in the next run')
    with open(fifo, 'wb'):
        pass
    gdb.expect(r'exited normally', 'the target to end')
    gdb.quit()
    if sum(bool(re.search(said, seen)) for seen in gdb.lines) != 2:
        fail('not said once a run: %s' % line)
    ok('gdbserver in all-stop mode: once a run of the target, %s' % line)


def torn(script, target, tool, scratch):
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fifo, control, said = (os.path.join(scratch, name) for name in ('live.fifo', 'tear.fifo', 'said'))
    os.mkfifo(fifo)
    os.mkfifo(control)
    tear = [sys.executable, os.path.join(top, 'tests', 'remote_tear.py'), control, said, 'gdbserver', '-', target,
            '--live', fifo, os.path.join(top, 'examples', 'sample.dump')]
    gdb = Gdb(['-x', script, '-ex', 'set dump-resources-program ' + tool, '-ex', 'set non-stop on',
               '-ex', 'target remote | exec ' + ' '.join(map(shlex.quote, tear)), '-ex', 'break tableReady',
               '-ex', 'continue', target])
    gdb.expect(r'^Breakpoint 1, .*tableReady', 'the first stop')
    gdb.send('python print("address: 0x%x" % int(gdb.parse_and_eval("&resourceTable")))')
    address = gdb.expect(r'^address: 0x[0-9a-f]+$', 'the table\'s address')[0].split()[1]
    report_and_run(gdb, 'reported')
    with open(control, 'w') as f:
        f.write('%s %s\n' % (address, os.path.join(top, 'examples', 'changed.dump')))
    line, _ = gdb.expect(r'^Read while running', 'the table written torn, read')
    want = 'Read while running, changed since the last report of this table: slots 3, 12.'
    with open(said) as f:
        told = f.read()
    if (line, told) != (want, 'read torn\n'):
        fail('a table written torn: %r, the proxy said %r; want %r, after a torn read' % (line, told, want))
    ok('a table written torn, read half-written once: taken whole, %s' % line)
    with open(fifo, 'wb'):
        pass
    gdb.expect(r'exited normally', 'the target to end')
    gdb.quit()


# Blocks gdb's thread until an event that the reads' timer posted waits to
# run, as it then does while gdb goes on with the next command.
POSTED = ('python import threading; waiting = threading.Event(); post = gdb.post_event; '
          'gdb.post_event = lambda f: (waiting.set(), post(lambda: (waiting.clear(), f())))[1]')
WAIT = 'python waiting.wait(%d)' % PATIENCE_S
# gdb's quit, once an event waits: as typed at the prompt, where gdb would
# otherwise run the event before it reads the next line.
WAIT_AND_QUIT = WAIT + '; gdb.execute("quit")'

# The ways to end gdb, each after the table's report: a name, whether gdb
# reads its commands from a -batch command line or at its prompt, the
# commands, its exit status, and how many times it is tried: a kill of the
# running target hung gdb when the reads' thread took the SIGCHLD that gdb
# waited for, now and then.
EXITS = [
    ('the end of a -batch script', 'batch', ['set dump-resources-live 1', WAIT], 0),
    ('quit 3, its status kept', 'batch', ['set dump-resources-live 1', WAIT, 'quit 3'], 3),
    ('kill, then the end of the script', 'batch', ['set dump-resources-live 1', 'kill', WAIT], 0),
    ('detach, then the end of the script', 'batch', ['set dump-resources-live 1', 'detach', WAIT], 0),
    ('the reads turned off, then the end', 'batch', ['set dump-resources-live 1', WAIT, 'set dump-resources-live off'],
     0),
    ('quit at the prompt', 'prompt', ['set dump-resources-live 1', WAIT_AND_QUIT], 0),
    ('quit at the prompt while the target runs in the background', 'prompt',
     ['set dump-resources-live 1', 'continue &', WAIT_AND_QUIT], 0),
    ('kill at the prompt while the target runs in the background, then quit', 'prompt',
     ['set dump-resources-live 1', 'continue &', 'kill', 'quit'], 0, 10),
]


def exits(script, target, tool, scratch, gdb_root):
    fifo = os.path.join(scratch, 'live.fifo')
    os.mkfifo(fifo)
    sample = os.path.join(scratch, 'sample.dump')
    shutil.copy(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'examples', 'sample.dump'),
                sample)
    gdbs = [('gdb', ('gdb',))]
    if gdb_root:
        # The script, the tool and the target where the root sees them.
        shutil.copytree(os.path.dirname(script), os.path.join(scratch, 'gdb'))
        script = os.path.join(scratch, 'gdb', os.path.basename(script))
        for program in (tool, target):
            shutil.copy(program, scratch)
        tool, target = (os.path.join(scratch, os.path.basename(p)) for p in (tool, target))
        gdbs.append(('the Debian 13 root\'s gdb', ('bwrap', '--bind', os.path.abspath(gdb_root), '/', '--proc', '/proc',
                                                   '--dev', '/dev', '--tmpfs', '/tmp', '--bind', scratch, scratch,
                                                   '--die-with-parent', 'gdb')))
    start = ['-x', script, '-ex', 'set dump-resources-program ' + tool, '-ex', POSTED, '-ex', 'break tableReady',
             '-ex', 'run', '-ex', 'dump-resources resourceTable']
    # At the prompt, the target blocks on the FIFO once reported, running
    # until killed; from the command line, it ends by itself once detached.
    program = ['--args', target, '--live', fifo, sample]
    for name, gdb in gdbs:
        version = subprocess.run(list(gdb) + ['-nx', '-batch', '-ex', 'show version'], stdout=subprocess.PIPE,
                                 text=True, check=True).stdout.splitlines()[0]
        for what, how, commands, status, *times in EXITS:
            for _ in range(times[0] if times else 1):
                exit_once(gdb, version, start, program, target, sample, what, how, commands, status)
            ok('%s, %s: exit status %d%s' % (version, what, status, ', %d times' % times[0] if times else ''))


def exit_once(gdb, version, start, program, target, sample, what, how, commands, status):
    """gdb, started as start and program say, ended as the row says."""
    if how == 'batch':
        args = start + [a for c in commands for a in ('-ex', c)] + ['--args', target, sample]
        done = subprocess.run(list(gdb) + ['-nx', '-batch'] + args, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              encoding='latin-1', timeout=PATIENCE_S)
        out, code = done.stdout, done.returncode
    else:
        session = Gdb(start + program, gdb)
        session.expect(r'^Resource 23 : ', 'the report')
        session.send(*commands)
        session.process.stdin.close()
        try:
            code = session.process.wait(timeout=PATIENCE_S)
        except subprocess.TimeoutExpired:
            session.process.kill()
            fail('%s, %s: gdb did not end in %d s, after:\n%s' % (version, what, PATIENCE_S,
                                                                   '\n'.join(session.lines)))
        while session.arrived.get(timeout=PATIENCE_S) is not None:
            pass
        out = '\n'.join(session.lines)
    if code != status or 'Fatal signal' in out or 'Resource 23 : ' not in out:
        fail('%s, %s: exit status %d, not %d, after:\n%s' % (version, what, code, status, out))


def main():
    args = sys.argv[1:]
    gdb_root = None
    if args[:2] and args[0] == 'exit' and args[1:2] == ['--gdb-root'] and len(args) > 2:
        gdb_root = args[2]
        del args[1:3]
    if len(args) != 4 or args[0] not in ('native', 'non-stop', 'remote', 'torn', 'exit'):
        raise SystemExit(__doc__.split('\n\n')[1])
    mode, script, target, tool = args
    for needed in ('gdb',) + (('gdbserver',) if mode in ('non-stop', 'remote', 'torn') else ()):
        if shutil.which(needed) is None:
            say('%s not found (its packages: the group gdb of .ci/packages): not tried' % needed)
            sys.exit(77)
    with tempfile.TemporaryDirectory(prefix='gdb_live.') as scratch:
        if mode == 'remote':
            remote(script, target, tool, scratch)
        elif mode == 'torn':
            torn(script, target, tool, scratch)
        elif mode == 'exit':
            exits(os.path.abspath(script), os.path.abspath(target), os.path.abspath(tool), scratch, gdb_root)
        else:
            native(script, target, tool, scratch, non_stop=mode == 'non-stop')


if __name__ == '__main__':
    main()
