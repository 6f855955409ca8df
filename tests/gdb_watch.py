#!/usr/bin/python3
"""Who changed a slot: dump-resources-watch and dump-resources-blame on a
host process, TARGET (tests/slot_writers.cpp), whose code writes slots 5
and 7 in every way a kernel's does (CHANGES), and writes them twice in
ways that change no line of the report:

    tests/gdb_watch.py watch SCRIPT TARGET TOOL
        the watch of slots 5 and 7 stops exactly once at each change,
        naming its writer and caller, with the slot's lines before and
        after; the history and the recording hold each once, as they do
        with the table reported at every stop (set dump-resources-at-stop,
        and a hook-stop) too; the program's exit ends the watch, leaving
        nothing set; and its errors.
    tests/gdb_watch.py blame SCRIPT TARGET TOOL
        under record full, from the program's last stop: each change of
        the slots, back to the first, and then one line that the next is
        older than the record, as when it fell out of record full's limit;
        from a place inside the record too; after each, the session is
        where it was, at the same place in the record, with the same
        reports; and its errors.
    tests/gdb_watch.py mi SCRIPT TARGET TOOL
        both as an IDE sends them, through gdb/MI: a watch stop's *stopped
        record and the lines beside it; the blame's lines, and the target
        back where it was.
    tests/gdb_watch.py board SCRIPT SOURCE TOOL
        a Cortex-M3 board under qemu's record and replay, its firmware
        built from SOURCE (tests/slot_writers_m3.c), replayed exactly: the
        watch's stops from its first stop, none at a write of the same
        value; from its third stop, each change of its slot back to the
        first, then one line that the next is older than the log; qemu
        back at the same instruction after each, its replay going on from
        there.

Exits 1 at the first check that fails, 77 (a skip, for CTest) when gdb, or
for the board what it needs, is not installed.
"""

import ast
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boards  # noqa: E402
import reporting  # noqa: E402

say, ok, fail = reporting.lines('gdb_watch')

PATIENCE_S = 300
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'slot_writers.cpp')
TABLE_BYTES, SLOT_BYTES = 1824, 76
M3_ROUNDS = 4  # tests/slot_writers_m3.c's ROUNDS
# Each change of slots 5 and 7 that the target makes, in order: the
# writer, where in it the slot is written, its caller and where it calls
# (None for main, which has none), the slot, and its lines after.
CHANGES = [
    ('copyPath', 'at[4 * (k / 4)', 'main', 'copyPath(5, "uart0");', 5,
     'Resource 5 : (uart0)\n  owner: 0 (tolmar), mq: 0x0\n'),
    ('setOwner', 'at[68 + k] =', 'main', 'setOwner(5, 3, 0x10);', 5, 'Resource 5 : (uart0)\n  owner: 3 (rux), mq: 0x10\n'),
    ('putSlot', 'std::memcpy(resourceTable', 'main', 'putSlot(7, image);', 7,
     'Resource 7 : (spi1)\n  owner: 9 (yat), mq: 0x0\n'),
    ('main', 'resourceTable[slotBytes * 5 + 70]', None, None, 5, 'Resource 5 : (uart0)\n  owner: 3 (rux), mq: 0x2020\n'),
    ('freeSlot', 'resourceTable[slotBytes * slot + 3] = 0;', 'main', 'freeSlot(5);', 5, 'Resource 5 : ()\n'),
]
# glibc's copies that record full can record: its AVX ones it cannot.
TUNABLES = 'glibc.cpu.hwcaps=-AVX_Fast_Unaligned_Load,-AVX512F,-AVX512VL,-ERMS,-Fast_Unaligned_Copy,-AVX2'
# What the watch and the blame set, which nothing may leave behind.
LEFT = re.compile(r'\$_dump_resources_changes|unsigned char \(\*\)\[76\]')
MARK = '@@ '


def line_of(text, source=SOURCE):
    """'slot_writers.cpp:N', the first line of the target's source that
    holds text."""
    with open(source) as f:
        for n, line in enumerate(f, 1):
            if text in line:
                return '%s:%d' % (os.path.basename(source), n)
    fail('%s holds no line with %s' % (source, text))


def writer_text(change, thread=False):
    writer, at, caller, call, _, _ = change
    said = '%s (%s)' % (writer, line_of(at))
    if caller:
        said += ', called from %s (%s)' % (caller, line_of(call))
    return said + (', in thread 1' if thread else '')


def befores():
    """Each change's slot lines before it."""
    lines = {5: 'Resource 5 : ()\n', 7: 'Resource 7 : ()\n'}
    out = []
    for change in CHANGES:
        out.append(lines[change[4]])
        lines[change[4]] = change[5]
    return out


def shown_paths(text):
    """text with every path to the target's source as its file's name."""
    return re.sub(r'[\w/.+-]*/(slot_writers(\.cpp|_m3\.c))', r'\1', text)


def gdb_batch(script, target, tool, commands, environment=(), gdb='gdb'):
    """What gdb printed running commands, each marked by a line '@@ N: command'
    before its output, in a batch session of target."""
    args = [gdb, '-nx', '-batch', '-ex', 'set pagination off', '-ex', 'set width 0', '-x', script,
            '-ex', 'set dump-resources-program ' + tool]
    for name, value in environment:
        args += ['-ex', 'set environment %s=%s' % (name, value)]
    for n, command in enumerate(commands):
        args += ['-ex', 'echo %s%d: %s\\n' % (MARK, n, command.replace('\\', '\\\\')), '-ex', command]
    done = subprocess.run(args + ['--args', target], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, encoding='latin-1', timeout=PATIENCE_S)
    if re.search('Traceback|Python Exception', done.stdout):
        fail('a Python error in gdb:\n' + done.stdout)
    return done.stdout


def outputs(said):
    """Each command's output, in order, its paths to the target's source as
    the file's name."""
    parts = re.split(r'^%s\d+: .*\n' % re.escape(MARK), shown_paths(said), flags=re.M)
    return parts[1:]


def expect_error(name, out, command, message):
    """out, what command printed, is one line of command's that holds
    message."""
    prefix = command.split()[0] + ': '
    if out.count('\n') != 1 or not out.startswith(prefix) or message not in out:
        fail('%s: %s printed:\n%swant one line of %s with "%s"' % (name, command, out, prefix, message))
    ok('%s: %s' % (name, out.strip()))


def watch_stops(outs):
    """The watch's stops in outs, each as (its text, what the line after
    it said)."""
    stops = []
    for out in outs:
        for found in re.finditer(r'^Slot \d+ changed, written by .*\nBefore:\n(?:.*\n)*?After:\n(?:(?:Resource|  ).*\n)*'
                                 r'(?:(Changed since|No slot changed).*\n)?', out, re.M):
            stops.append(found.group(0))
    return stops


def want_stop(n, before):
    change = CHANGES[n]
    return 'Slot %d changed, written by %s.\nBefore:\n%sAfter:\n%sChanged since the last report of this table: slot %d.\n' \
        % (change[4], writer_text(change), before, change[5], change[4])


def watch(script, target, tool, scratch):
    folder = os.path.join(scratch, 'recorded')
    # Errors first: before any report, and a slot that is none.
    outs = outputs(gdb_batch(script, target, tool, [
        'break main', 'run', 'dump-resources-watch 5',
        'dump-resources resourceTable', 'dump-resources-watch 5 24', 'dump-resources-watch five', 'dump-resources-watch',
    ]))
    expect_error('a watch before any report', outs[2], 'dump-resources-watch 5', 'no table reported yet in this session')
    expect_error('a slot that is none', outs[4], 'dump-resources-watch 5 24',
                 'usage: dump-resources-watch SLOT... | all | off, each SLOT from 0 to 23, not 5 24')
    expect_error('a word that is no slot', outs[5], 'dump-resources-watch five', 'not five')
    if outs[6] != 'dump-resources-watch watches no slot.\n':
        fail('dump-resources-watch with nothing watched says:\n' + outs[6])
    ok('dump-resources-watch with nothing watched says so')

    # Each way of reporting the table at a stop besides the watch: none,
    # the at-stop setting, and a hook-stop.
    hook = os.path.join(scratch, 'hook-stop.gdb')
    with open(hook, 'w') as f:
        f.write('define hook-stop\ndump-resources resourceTable\nend\n')
    for how, extra in (('the watch alone', []), ('with set dump-resources-at-stop', ['set dump-resources-at-stop resourceTable']),
                       ('with a hook-stop', ['source ' + hook])):
        if os.path.isdir(folder):
            shutil.rmtree(folder)
        commands = ['break main', 'run', 'set dump-resources-record ' + folder, 'dump-resources resourceTable'] + extra + \
            ['dump-resources-watch 5 7', 'dump-resources-watch'] + ['continue'] * (len(CHANGES) + 1) + \
            ['dump-resources-history', 'dump-resources-watch', 'maint info breakpoints']
        outs = outputs(gdb_batch(script, target, tool, commands))
        first = len(commands) - len(CHANGES) - 4
        said = 'Watching slots 5, 7 of the table at 0x'
        if not outs[first - 2].startswith(said) or not outs[first - 1].startswith(said) or '\n' in outs[first - 1][:-1]:
            fail('%s: dump-resources-watch 5 7 and then dump-resources-watch said:\n%s%s'
                 % (how, outs[first - 2], outs[first - 1]))
        stops = watch_stops(outs[first:first + len(CHANGES) + 1])
        want = [want_stop(n, before) for n, before in enumerate(befores())]
        if how == 'with a hook-stop':
            # The hook's report, before the stop's lines, said what changed.
            want = [stop.rsplit('Changed since', 1)[0] for stop in want]
        if stops != want:
            fail('%s: the watch stops:\n%s\nnot:\n%s' % (how, '\n'.join(stops), '\n'.join(want)))
        # gdb's lines of a stop name the frame, not the watch's internals.
        for out in outs[first:first + len(CHANGES)]:
            if re.search('Watchpoint|Old value', out) or not re.search(r'^\w+ \(\) at slot_writers\.cpp:\d+\n\d+\t', out, re.M):
                fail('%s: a watch stop printed:\n%s' % (how, out))
        ok('%s: one stop at each change, the writer and its caller named, the slot before and after: %s'
           % (how, '; '.join(c[0] for c in CHANGES)))
        history = ''.join('Report %d: slot %d changed.\n' % (n + 2, c[4]) for n, c in enumerate(CHANGES))
        exited = outs[first + len(CHANGES)]
        if 'dump-resources-watch: the program exited: slots 5, 7 are no longer watched.\n' not in exited:
            fail('%s: at the exit:\n%s' % (how, exited))
        # The hook-stop and at-stop report the exit's stop too: it fails.
        if not outs[-3].startswith('Report 1: the first.\n' + history):
            fail('%s: the history:\n%s' % (how, outs[-3]))
        recorded = sorted(os.listdir(folder))
        if recorded != ['%04d.dump' % n for n in range(1, len(CHANGES) + 2)]:
            fail('%s: recorded %s' % (how, recorded))
        if outs[-2] != 'dump-resources-watch watches no slot.\n' or LEFT.search(outs[-1]):
            fail('%s: after the exit, dump-resources-watch says %sand gdb holds:\n%s' % (how, outs[-2], outs[-1]))
        ok('%s: the history and the recording hold each change once, %d reports; the exit ends the watch, leaving '
           'nothing set' % (how, len(CHANGES) + 1))

    # off ends the watch, leaving nothing set; the target then runs on.
    outs = outputs(gdb_batch(script, target, tool, [
        'break main', 'break tableReady', 'run', 'dump-resources resourceTable', 'dump-resources-watch all',
        'dump-resources-watch off', 'maint info breakpoints', 'continue', 'dump-resources-watch off']))
    if not outs[4].startswith('Watching all 24 slots of the table at 0x') or outs[5] != 'No longer watching all 24 slots.\n' \
            or LEFT.search(outs[6]) or 'Breakpoint 2, tableReady' not in outs[7] or \
            outs[8] != 'dump-resources-watch watches no slot.\n':
        fail('dump-resources-watch all, then off:\n%s' % ''.join(outs[4:]))
    ok('dump-resources-watch all, then off: nothing left set, and the target runs to its next breakpoint')


def blame_rows():
    """Each blame from the program's last stop, and what it prints: each
    change of slots 5 and 7, back to the first, then the one before."""
    rows = []
    for slot in (5, 7):
        mine = [n for n, change in enumerate(CHANGES) if change[4] == slot]
        for back, n in enumerate(reversed(mine), 1):
            rows.append(('dump-resources-blame %d%s' % (slot, ' %d' % back if back > 1 else ''), n, back))
        rows.append(('dump-resources-blame %d %d' % (slot, len(mine) + 1), None, len(mine)))
    return rows


# The reports taken under record full, at the stops: at main, where the
# record starts; in setPathLen, after two changes; at tableReady.
REPORTED_BEFORE = {0: 2, 1: 2, 2: 1, 3: 1, 4: 1}  # a change -> how many reports ago


def want_blame(n, back, reports=3):
    """What the blame of CHANGES[n], back changes back, says, with
    reports of the table in the history, the last three under record
    full."""
    slot = CHANGES[n][4]
    head = 'Slot %d last changed' % slot if back == 1 else "Slot %d's change %d back came" % (slot, back)
    ago = REPORTED_BEFORE[n]
    between = 'between Report %d and Report %d, %d %s ago' % (reports - ago, reports + 1 - ago, ago,
                                                             'report' if ago == 1 else 'reports')
    return '%s %s: written by %s.\nBefore:\n%sAfter:\n%s' % (head, between, writer_text(CHANGES[n], thread=True),
                                                             befores()[n], CHANGES[n][5])


def blame(script, target, tool, scratch):
    start = ['break main', 'break setPathLen', 'break tableReady', 'run', 'record full', 'dump-resources resourceTable',
             'continue', 'dump-resources resourceTable', 'continue', 'dump-resources resourceTable']
    rows = blame_rows()
    after = ['info record', 'frame', 'dump-resources-history', 'maint info breakpoints']
    commands = ['break main', 'run', 'dump-resources resourceTable', 'dump-resources-blame 5', 'kill'] + start + \
        ['dump-resources-blame 24', 'dump-resources-blame 5 0', 'dump-resources-blame 12'] + after
    for command, _, _ in rows:
        commands += [command] + after
    outs = outputs(gdb_batch(script, target, tool, commands, [('GLIBC_TUNABLES', TUNABLES)]))
    expect_error('a target that cannot run backwards', outs[3], 'dump-resources-blame 5',
                 'gdb cannot run this target backwards: record a process with "record full" from before the change')
    at = 5 + len(start)
    expect_error('a slot that is none', outs[at], 'dump-resources-blame 24',
                 'usage: dump-resources-blame SLOT [N], SLOT from 0 to 23, N from 1, not 24')
    expect_error('no change back', outs[at + 1], 'dump-resources-blame 5 0', 'N from 1, not 5 0')
    expect_error('a slot that never changed', outs[at + 2], 'dump-resources-blame 12',
                 'slot 12 has not changed since the record began, at instruction 1: its last change is older than '
                 'the record; record from before it')
    home = outs[at + 3:at + 3 + len(after)]
    if 'Record mode:' not in home[0] or 'tableReady' not in home[1] or LEFT.search(home[3]):
        fail('at the last stop:\n%s' % ''.join(home))
    at += 3 + len(after)
    for command, n, back in rows:
        out = outs[at]
        if n is None:
            # Reaching the record's start, gdb says so first.
            out = out.replace('\nNo more reverse-execution history.\n', '')
            expect_error('the change before the first', out, command,
                         'changed %d %s since the record began, at instruction 1, not %d: the change %d back is older '
                         'than the record; record from before it' % (back, 'time' if back == 1 else 'times', back + 1,
                                                                      back + 1))
        else:
            # The first report, before the record, is the history's too.
            want = want_blame(n, back, reports=4) + 'Back at the end of the record, where the blame began.\n'
            if out != want:
                fail('%s printed:\n%snot:\n%s' % (command, out, want))
            ok('%s: %s' % (command, out.splitlines()[0]))
        if outs[at + 1:at + 1 + len(after)] != home:
            fail('after %s, the session is not where it was:\n%s\nbut:\n%s' % (command, ''.join(home),
                                                                                ''.join(outs[at + 1:at + 1 + len(after)])))
        at += 1 + len(after)
    ok('after each blame, the session is where it was: at the end of the record, at tableReady, with the same '
       'reports, nothing left set')

    # From inside the record, at the stop in setPathLen: its changes
    # before are found, and the place in the record is kept.
    commands = start + ['reverse-continue', 'info record', 'dump-resources-blame 5', 'info record', 'frame',
                        'dump-resources-blame 7']
    outs = outputs(gdb_batch(script, target, tool, commands, [('GLIBC_TUNABLES', TUNABLES)]))
    place = re.search(r'Current instruction number is (\d+)\.', outs[len(start) + 1])
    if not place or 'setPathLen' not in outs[len(start)]:
        fail('back to the stop in setPathLen:\n%s' % ''.join(outs[len(start):len(start) + 2]))
    want = want_blame(1, 1) + 'Back at instruction %s of the record, where the blame began.\n' % place.group(1)
    out = outs[len(start) + 2]
    if out != want or outs[len(start) + 3] != outs[len(start) + 1] or 'setPathLen' not in outs[len(start) + 4]:
        fail('dump-resources-blame 5 inside the record printed:\n%snot:\n%sand then:\n%s' % (
            out, want, ''.join(outs[len(start) + 3:len(start) + 5])))
    expect_error("a change after the record's place", outs[len(start) + 5], 'dump-resources-blame 7',
                 'slot 7 has not changed since the record began')
    ok('dump-resources-blame 5 inside the record, at instruction %s: %s; back at the same instruction'
       % (place.group(1), out.splitlines()[0]))

    # A change that fell out of record full's limit.
    commands = ['break main', 'break tableReady', 'run', 'set record full insn-number-max 200',
                'set record full stop-at-limit off', 'record full', 'dump-resources resourceTable', 'continue',
                'dump-resources resourceTable', 'dump-resources-blame 5 4']
    out = outputs(gdb_batch(script, target, tool, commands, [('GLIBC_TUNABLES', TUNABLES)]))[-1]
    out = out.replace('\nNo more reverse-execution history.\n', '')
    expect_error('a change that fell out of the record', out, 'dump-resources-blame 5 4',
                 'older than the record; record full keeps its last 200 instructions: set record full '
                 'insn-number-max higher')


def records(text):
    """gdb/MI's output as (kind, text) pairs: '~' a console record's text,
    '*' an async record, '^' a result."""
    out = []
    for line in text.splitlines():
        if line.startswith('~'):
            out.append(('~', ast.literal_eval(line[1:])))
        elif line[:1] and line[0] in '*^=':
            out.append((line[0], line[1:]))
    return out


def mi(script, target, tool, scratch):
    commands = ['-gdb-set pagination off', '-break-insert main', '-break-insert tableReady', '-exec-run',
                'dump-resources resourceTable', 'dump-resources-watch 5 7', '-exec-continue',
                'dump-resources-watch off', 'record full', '-exec-continue', 'dump-resources resourceTable',
                'dump-resources-blame 5', '-stack-info-frame', '-gdb-exit']
    lines = ['-interpreter-exec console "source %s"' % script,
             '-interpreter-exec console "set dump-resources-program %s"' % tool,
             '-gdb-set environment GLIBC_TUNABLES=%s' % TUNABLES]
    for n, command in enumerate(commands, 1):
        if not command.startswith('-'):
            command = '-interpreter-exec console "%s"' % command
        lines.append('%d%s' % (n, command))
    done = subprocess.run(['gdb', '-nx', '-q', '-i=mi3', target], input='\n'.join(lines) + '\n', stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, encoding='latin-1', timeout=PATIENCE_S)
    said = shown_paths(done.stdout)
    # The records after each command's result, up to the next one's: for
    # one that runs the target, those after its ^running.
    chunks = re.split(r'^(\d+)\^.*$', said, flags=re.M)
    after = {int(chunks[i]): chunks[i + 1] if i + 1 < len(chunks) else '' for i in range(1, len(chunks), 2)}
    watched = after[7]  # the -exec-continue's records come after its ^running
    stopped = re.search(r'^\*stopped,reason="watchpoint-trigger",.*$', watched, re.M)
    console = ''.join(text for kind, text in records(watched) if kind == '~')
    want = want_stop(0, 'Resource 5 : ()\n')
    if not stopped or 'func="main"' not in stopped.group(0) or 'thread-id="1"' not in stopped.group(0) or \
            want not in console:
        fail('through gdb/MI, the watch stop:\n%s' % watched)
    ok('through gdb/MI, a watch stop: %s, then the lines of the change' % stopped.group(0)[:60])
    # Its runs back and forth are the IDE's to see: gdb/MI tells of each
    # run and stop; the target ends where it was.
    blamed = after[12]
    console = ''.join(text for kind, text in records(blamed) if kind == '~')
    if not console.startswith('Slot 5 last changed between Report 2 and Report 3') or \
            not re.search(r'^13\^done,frame=\{.*func="tableReady"', said, re.M):
        fail('through gdb/MI, dump-resources-blame 5 printed:\n%s\nand then:\n%s' % (blamed, after[13]))
    ok('through gdb/MI, dump-resources-blame 5: %s, and the target back at tableReady' % console.splitlines()[0])

def m3_changes(tool, scratch, rounds):
    """Each change of slot 3 that tests/slot_writers_m3.c makes in its first
    rounds, in order,
    as (its round, its writer, the writer's store, the call, the slot's
    lines before, after), the lines the tool's for the bytes that the
    firmware writes."""
    table = bytearray(TABLE_BYTES)
    dump = os.path.join(scratch, 'state.dump')

    def lines():
        with open(dump, 'wb') as f:
            f.write(table)
        report = subprocess.run([tool, dump], check=True, stdout=subprocess.PIPE, text=True).stdout
        return re.search(r'^Resource 3 : .*\n(?:  .*\n)*', report, re.M).group(0)

    changes = []
    for round in range(rounds):
        before = lines()
        for k, c in enumerate((b'uart1' if round % 2 else b'spi0') + b'\0'):
            table[3 * SLOT_BYTES + 4 * (k // 4) + 3 - k % 4] = c
        changes.append((round, 'copyPath', 'at[4 * (k / 4)', 'copyPath(3,', before, lines()))
        before = lines()
        table[3 * SLOT_BYTES + 72:3 * SLOT_BYTES + 76] = (round + 1).to_bytes(4, 'big')
        changes.append((round, 'setOwner', 'at[k] =', 'setOwner(3,', before, lines()))
    return changes


def board(script, source, tool, scratch):
    missing = [name for name in (boards.CORTEX_M3[0], 'qemu-system-arm', 'qemu-img', 'gdb-multiarch')
               if shutil.which(name) is None]
    if missing:
        say('%s not found (their packages: the group gdb of .ci/packages): not tried' % ', '.join(missing))
        sys.exit(77)
    firmware, disk, log, socket = (os.path.join(scratch, name) for name in
                                   ('firmware.elf', 'snapshots.qcow2', 'replay.bin', 'gdb.sock'))
    subprocess.run(boards.CORTEX_M3 + [source, '-o', firmware], check=True)
    # Its snapshots, the first at the start, which a run backwards starts from.
    subprocess.run(['qemu-img', 'create', '-q', '-f', 'qcow2', disk, '16M'], check=True)
    qemu = ['qemu-system-arm', '-M', 'mps2-an385', '-nodefaults', '-nic', 'none', '-display', 'none', '-semihosting',
            '-kernel', firmware, '-drive', 'file=%s,if=none,id=rr' % disk]
    # The recording: the firmware ends qemu after its last round.
    subprocess.run(qemu + ['-icount', 'shift=7,rr=record,rrfile=%s,rrsnapshot=init' % log], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=PATIENCE_S, check=True)

    def replayed(commands):
        """What gdb printed running commands on a replay of the recording,
        from its start, each command's output apart."""
        if os.path.exists(socket):
            os.unlink(socket)
        replay = subprocess.Popen(qemu + ['-icount', 'shift=7,rr=replay,rrfile=%s,rrsnapshot=init' % log, '-S',
                                          '-gdb', 'unix:%s,server=on,wait=off' % socket],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            boards.wait_for("qemu's gdb stub", lambda: os.path.exists(socket), replay.pid)
            return outputs(gdb_batch(script, firmware, tool, ['target remote ' + socket, 'break tableReady'] + commands,
                                     gdb='gdb-multiarch'))
        finally:
            replay.kill()
            replay.wait()

    # The watch, from the first stop: a stop at each change of the second
    # round, none at its writes of the same value, then its stop.
    changes = m3_changes(tool, scratch, 2)
    outs = replayed(['continue', 'dump-resources __resources', 'dump-resources-watch 3'] + ['continue'] * 3 +
                    ['dump-resources-watch off'])
    stops = watch_stops(outs[5:8])
    want = ['Slot 3 changed, written by %s (%s), called from reset (%s).\nBefore:\n%sAfter:\n%s'
            'Changed since the last report of this table: slot 3.\n'
            % (writer, line_of(store, source), line_of(call, source), before, after)
            for _, writer, store, call, before, after in changes[2:]]
    if stops != want or 'Breakpoint 1, tableReady' not in outs[7]:
        fail('on the board, the watch stopped:\n%s\nnot:\n%s' % (''.join(outs[5:8]), '\n'.join(want)))
    ok('on the board, the watch: one stop at each change, none at a write of the same value: %s'
       % '; '.join(change[1] for change in changes[2:]))

    # The blames, from the third stop.
    reports = M3_ROUNDS - 1
    changes = m3_changes(tool, scratch, reports)
    backs = list(range(1, len(changes) + 2))
    outs = replayed(['continue', 'dump-resources __resources'] * reports + ['monitor info replay'] +
                    ['dump-resources-blame 3 %d' % back for back in backs] +
                    ['monitor info replay', 'continue', 'dump-resources __resources'])
    at = 2 + 2 * reports
    place = re.search(r'instruction count = (\d+)', outs[at])
    if not place or outs[at + len(backs) + 1] != outs[at]:
        fail('qemu replayed at %s before the blames, at %s after' % (outs[at], outs[at + len(backs) + 1]))
    for back in backs[:-1]:
        n = len(changes) - back
        round, writer, store, call, before, after = changes[n]
        when = 'before Report 1, the first' if round == 0 else 'between Report %d and Report %d, %d report%s ago' % (
            round, round + 1, reports - round, '' if reports - round == 1 else 's')
        head = 'Slot 3 last changed' if back == 1 else "Slot 3's change %d back came" % back
        want = '%s %s: written by %s (%s), called from reset (%s), in thread 1.\nBefore:\n%sAfter:\n%s' \
            'Back at instruction count %s of qemu\'s replay, where the blame began.\n' % (
                head, when, writer, line_of(store, source), line_of(call, source), before, after, place.group(1))
        if outs[at + back] != want:
            fail('dump-resources-blame 3 %d on the board printed:\n%snot:\n%s' % (back, outs[at + back], want))
        ok('on the board, dump-resources-blame 3 %d: %s' % (back, want.splitlines()[0]))
    expect_error('the change before the first, on the board', outs[at + backs[-1]], 'dump-resources-blame 3',
                 "slot 3 changed %d times since qemu's replay log began, not %d: the change %d back is older than "
                 'the record' % (len(changes), backs[-1], backs[-1]))
    if 'Breakpoint 1, tableReady' not in outs[-2] or 'Changed since the last report of this table: slot 3.' \
            not in outs[-1]:
        fail('after the blames, the board ran on to:\n%s%s' % (outs[-2], outs[-1]))
    ok('on the board, after the blames, qemu replays on from where they began, to the next round')


def main():
    args = sys.argv[1:]
    if len(args) != 4 or args[0] not in ('watch', 'blame', 'mi', 'board'):
        raise SystemExit(__doc__.split('\n\n')[1])
    mode, script, target, tool = args
    if shutil.which('gdb') is None:
        say('gdb not found (its packages: the group gdb of .ci/packages): not tried')
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix='gdb_watch.') as scratch:
        {'watch': watch, 'blame': blame, 'mi': mi, 'board': board}[mode](os.path.abspath(script), os.path.abspath(target),
                                                        os.path.abspath(tool), scratch)


if __name__ == '__main__':
    main()
