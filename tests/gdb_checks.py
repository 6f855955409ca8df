# The checks of tests/gdb_command that run inside gdb, after the command's
# script (gdb/dump-resources.py) is loaded: each runs commands as a user
# types them and compares what they print. The shell script starts gdb,
# the target and the board, and passes the files to compare with in the
# environment:
#
#   GDB_CHECKS_SAMPLE    the console tool's report of examples/sample.dump
#   GDB_CHECKS_CHANGED   its report of examples/changed.dump
#   GDB_CHECKS_SCRATCH   where the command's temporary files go (TMPDIR)
#   GDB_CHECKS_SCRIPT    the command's script
#   GDB_CHECKS_TOOL      the tool, when the test names it; else the command
#                        must find it itself
#   GDB_CHECKS_STOPS     the target's dumps, one for each stop (dumps.py's
#                        recording), as NNNN.dump, each with the tool's
#                        report as NNNN.txt
#   GDB_CHECKS_RECORD    a folder to record into, which holds 0007.dump
#                        already, and files of other names (STRAYS)
#   GDB_CHECKS_COUNTED   the tool behind a script that adds a line to the
#                        file GDB_CHECKS_RUNS each time it runs
#
# A check that fails says so in one line starting with "gdb_command: FAILED"
# and quits gdb with status 1; each that passes says "gdb_command: ok".

import csv
import os
import re
import shutil
import sys

import gdb

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dumps  # noqa: E402

NO_CHANGE = 'No slot changed since the last report of this table.\n'
# Files in the recording's folder whose names are no dump of a recording.
STRAYS = ('12.dump', '00099.dump')
# What changed between examples/sample.dump and examples/changed.dump.
SAMPLE_TO_CHANGED = 'Changed since the last report of this table: slots 3, 12.\n'


def read(name):
    with open(os.environ[name], encoding='latin-1') as f:
        return f.read()


def say(text):
    gdb.write('gdb_command: %s\n' % text)
    gdb.flush()


def fail(text):
    say('FAILED: ' + text)
    gdb.execute('quit 1')


def run(command):
    """What command prints, and the message of the gdb error it ends with,
    or None."""
    try:
        return gdb.execute(command, to_string=True), None
    except gdb.error as e:
        return '', str(e)


def expect(name, command, want):
    """command prints want, all of it, and fails with no error."""
    expect_rows([(name, command, want)])


def expect_errors(rows):
    """Each row: a name, commands to run first, the command, and part of
    the one line that it must fail with, printing nothing, after the
    command's name."""
    for name, before, command, message in rows:
        for setup in before:
            gdb.execute(setup, to_string=True)
        out, error = run(command)
        prefix = command.split()[0] + ': ' if command.startswith(('dump-resources-history', 'dump-resources-timeline')) \
            else 'dump-resources: '
        if out or error is None or '\n' in error or not error.startswith(prefix) or message not in error:
            say('%s printed:\n%serror: %s' % (command, out, error))
            fail('%s: want one error line with "%s"' % (name, message))
        say('ok: %s: %s' % (name, error))


def host_first_stop():
    """At the target's first stop, where its table is the sample's."""
    sample = read('GDB_CHECKS_SAMPLE')
    tool = os.environ.get('GDB_CHECKS_TOOL')
    scratch = os.environ['GDB_CHECKS_SCRATCH']
    if tool:
        # Not beside the tree's script, and not on a PATH of nothing else:
        # whatever gdb's own PATH holds, an installed tool included.
        path = os.environ['PATH']
        os.environ['PATH'] = os.path.join(scratch, 'no-tool-here')
        try:
            expect_errors([('the-tool-not-found', [], 'dump-resources resourceTable',
                            'dump_resources not found beside %s nor on PATH; set dump-resources-program PATH'
                            % os.path.dirname(os.environ['GDB_CHECKS_SCRIPT']))])
        finally:
            os.environ['PATH'] = path
        gdb.execute('set dump-resources-program ' + tool)
    address = int(gdb.parse_and_eval('&resourceTable'))
    # The first report of the table is the tool's alone; the same table
    # again, through a pointer or its address, is compared with it.
    expect('the array', 'dump-resources resourceTable', sample)
    expect('a pointer', 'dump-resources resourceTablePointer', sample + NO_CHANGE)
    expect('its address', 'dump-resources %d' % address, sample + NO_CHANGE)
    out, _ = run('dump-resources &movedTable')
    if not out.endswith('\n\n'):
        fail('another address is another table, with no comparison; got:\n' + out)
    say('ok: another address is another table: its first report has no comparison')
    # A table inside a larger object is read where it lies, however it is
    # reached.
    expect('a table inside a struct', 'dump-resources kernel.resources', sample)
    expect('a pointer to a table inside a struct', 'dump-resources &kernel.resources', sample + NO_CHANGE)
    expect("a pointer to the first slot of a table inside a struct", 'dump-resources &kernel.resources[0]',
           sample + NO_CHANGE)
    expect('a pointer to a slot at the table\'s start', 'dump-resources resourceSlots', sample + NO_CHANGE)
    # An integer is the user's own claim, where no table of the program's
    # lies around it: a table in a byte pool.
    empty = ''.join('Resource %d : ()\n' % i for i in range(24)) + '\n'
    expect('an address of an object that holds no table', 'dump-resources (long)&counters', empty)
    failing = os.path.join(os.path.dirname(scratch), 'failing-tool')
    garbage = os.path.join(os.path.dirname(scratch), 'garbage-tool')
    expect_errors([
        ('no-argument', [], 'dump-resources', 'usage: dump-resources EXPR'),
        ('no-argument-but-spaces', [], 'dump-resources   ', 'usage: dump-resources EXPR'),
        ('unknown-symbol', [], 'dump-resources noSuchTable', 'No symbol "noSuchTable" in current context'),
        ('a-function', [], 'dump-resources tableReady',
         'tableReady is code, a function of type void (void), not the table, a pointer to it or an address'),
        ('a-double', [], 'dump-resources 1.5', '1.5 is a double, not the table, a pointer to it or an address'),
        ('an-array-of-another-size', [], 'dump-resources resourceTable[0]@76',
         'is an array of 76 bytes, not the 1824-byte table'),
        ('a-pointer-to-an-int', [], 'dump-resources &stops',
         '&stops points to int, 4 bytes, not to the table, a slot or bytes'),
        ('a-byte-of-the-table', [], 'dump-resources resourceTable[0]',
         'resourceTable[0] is a one-byte unsigned char, not an address'),
        ('a-pointer-into-the-table', [], 'dump-resources resourceTablePointer + 4',
         'resourceTablePointer + 4 lies 4 bytes into resourceTable, not at its start; give resourceTable, '
         'a pointer to its start or its address'),
        ('a-slot-of-the-typed-table', [], 'dump-resources &typedTable[3]',
         '&typedTable[3] lies 228 bytes into typedTable, not at its start'),
        ('an-address-into-the-table', [], 'dump-resources %d' % (address + 76), 'lies 76 bytes into resourceTable'),
        ('a-slot-of-a-table-inside-a-struct', [], 'dump-resources &kernel.resources[3]',
         '&kernel.resources[3] lies 228 bytes into kernel.resources, not at its start; give kernel.resources, '
         'a pointer to its start or its address'),
        ('an-address-into-a-table-inside-a-struct', [], 'dump-resources (long)&kernel.resources[1]',
         'lies 76 bytes into kernel.resources, not at its start'),
        ('bytes-into-an-object-that-holds-no-table', [], 'dump-resources (unsigned char *)&counters',
         '(unsigned char *)&counters points to counters (Counters, 1824 bytes), where no table starts; give the '
         'table, a pointer to it, or its address as a number'),
        ('bytes-into-an-int', [], 'dump-resources (char *)&stops + 1',
         'lies 1 byte into stops (int, 4 bytes), where no table starts'),
        ('a-pointer-to-an-object-of-the-tables-size', [], 'dump-resources &counters',
         '&counters points to Counters, 1824 bytes, not to the table, a slot or bytes'),
        ('an-object-of-the-tables-size', [], 'dump-resources counters',
         'counters is a Counters, not the table, a pointer to it or an address'),
        ('a-pointer-to-a-function', [], 'dump-resources &tableReady',
         '&tableReady points to code, not to the table'),
        ('the-program-counter', [], 'dump-resources $pc', '$pc points to code, not to the table'),
        ('bytes-of-code', [], 'dump-resources (unsigned char *)tableReady',
         '(unsigned char *)tableReady points into the code of tableReady'),
        ('unreadable-memory', [], 'dump-resources 0',
         'cannot read 1824 bytes at 0x0: Cannot access memory at address 0x0'),
        ('the-tool-missing', ['set dump-resources-program %s/no/dump_resources' % scratch],
         'dump-resources resourceTable',
         'cannot run %s/no/dump_resources: No such file or directory; set dump-resources-program PATH' % scratch),
        ('the-tool-failing', ['set dump-resources-program ' + failing], 'dump-resources resourceTable',
         'failed (status 3): Cannot read'),
        ('false-as-the-tool', ['set dump-resources-program /bin/false'], 'dump-resources resourceTable',
         '/bin/false failed (status 1); set dump-resources-program PATH'),
        # Programs that are no such tool, and print what is no report.
        ('cat-as-the-tool', ['set dump-resources-program /bin/cat'], 'dump-resources resourceTable',
         '/bin/cat printed 1824 bytes, not a report of the table; set dump-resources-program PATH'),
        ('true-as-the-tool', ['set dump-resources-program /bin/true'], 'dump-resources resourceTable',
         '/bin/true printed nothing, not a report of the table'),
        ('garbage-from-the-tool', ['set dump-resources-program ' + garbage], 'dump-resources resourceTable',
         'garbage-tool printed 27 bytes, not a report of the table'),
        ('garbage-from-a-failing-tool', ['set dump-resources-program ' + garbage + '-failing'],
         'dump-resources resourceTable', 'failed (status 1): Resource 0 : (\\x00\\x1b]0;pwned\\x07)'),
    ])
    # With no value, the default again.
    gdb.execute('set dump-resources-program')
    shown = gdb.execute('show dump-resources-program', to_string=True)
    if not shown.startswith('dump-resources runs dump_resources: '):
        fail('set dump-resources-program with no value: want the default, show says: ' + shown)
    say('ok: set dump-resources-program with no value: ' + shown.strip())
    if tool:
        gdb.execute('set dump-resources-program ' + tool)
    if os.listdir(scratch):
        fail('the command left its temporary files: %s' % os.listdir(scratch))
    say('ok: no temporary file left')


def host_later_stops():
    """At the target's second stop, where the table is examples/changed.dump;
    then at its third, where it is changed.dump with changes that the
    report does not show."""
    changed = read('GDB_CHECKS_CHANGED')
    expect('a change, through a pointer', 'dump-resources resourceTablePointer',
           changed + SAMPLE_TO_CHANGED)
    gdb.execute('continue', to_string=True)
    expect('a change that the report does not show, through &', 'dump-resources &resourceTable',
           changed + NO_CHANGE)
    gdb.execute('set dump-resources-compare off')
    expect('with the comparison off', 'dump-resources resourceTable', changed)
    gdb.execute('set dump-resources-compare on')


def board_stops():
    """On the board: its first stop, where the table is the sample's, and its
    second, where it is examples/changed.dump; the command and the
    pretty-printers."""
    sample = read('GDB_CHECKS_SAMPLE')
    changed = read('GDB_CHECKS_CHANGED')
    expect("the board's array", 'dump-resources __resources', sample)
    expect("the board's pointer", 'dump-resources &__resources', sample + NO_CHANGE)
    expect("the board's address", 'dump-resources 0x%x' % int(gdb.parse_and_eval('&__resources')),
           sample + NO_CHANGE)
    # -1, taken at the board's 32-bit pointer width.
    expect_errors([('minus-one', [], 'dump-resources -1', 'cannot read 1824 bytes at 0xffffffff: ')])
    expect_rows(table_rows('__resources', sample))
    gdb.execute('continue', to_string=True)
    expect("the board's table changed at its next stop", 'dump-resources __resources',
           changed + SAMPLE_TO_CHANGED)
    expect_rows([("the board's table printed, changed", 'output __resources', dumps.printed_table(changed))])
    # One table, however it was reached, at the board's 32-bit addresses.
    expect("the board's history", 'dump-resources-history',
           'Report 1: the first.\nReport 2: no slot changed.\nReport 3: no slot changed.\n'
           'Report 4: slots 3, 12 changed.\n')


def host_recording():
    """From the target's first stop on, in a session of its own: the table
    reported at each stop and recorded into a folder that holds a dump
    already; then its history, report by report and slot by slot, against
    the changes that the recording was made with; and the recorded dumps
    against the target's."""
    stops = dumps.recording()
    names = dumps.recording_names(len(stops))
    given = os.environ['GDB_CHECKS_STOPS']
    folder = os.environ['GDB_CHECKS_RECORD']
    kept = open(os.path.join(folder, '0007.dump'), 'rb').read()
    a_file = os.path.join(os.path.dirname(os.environ['GDB_CHECKS_SCRATCH']), 'a-file')
    open(a_file, 'w').close()
    held = "%s holds 0007.dump; this session's reports go on from 0008.dump" % folder
    expect_rows([('the folder set: what it holds, and where this session goes on', 'set dump-resources-record '
                  + folder, held + '\n')])
    # What cannot be recorded into is refused at once, and the setting
    # keeps its value.
    expect_errors([
        ('record-in-a-file', [], 'set dump-resources-record ' + a_file,
         'cannot record in %s: it is not a folder' % a_file),
        ('record-under-a-file', [], 'set dump-resources-record /dev/null/recording',
         'cannot record in /dev/null/recording: Not a directory'),
    ])
    address = int(gdb.parse_and_eval('&resourceTable'))
    told = ("dump-resources records each report of %s in %s, which held 0007.dump when it was set: this "
            "session's reports go on from 0008.dump; %s written since\n")
    expect_rows([('show, after the refusals', 'show dump-resources-record',
                  told % ('the first table reported', folder, '0 dumps'))])
    reports = []
    for n, (name, (_, changed)) in enumerate(zip(names, stops)):
        if n > 0:
            gdb.execute('continue', to_string=True)
        if n == 1:
            # Another table is shown, not recorded: the folder holds one.
            out, _ = run('dump-resources &movedTable')
            note = 'Not recorded: %s records the reports of the table at 0x%x (resourceTable) in this session.\n' % (
                folder, address)
            if not out.endswith('\n\n' + note):
                fail('another table, reported while recording: want its report, then %sgot:\n%s' % (note, out))
            say('ok: another table, reported while recording: ' + note.strip())
        reports.append(open(os.path.join(given, name[:-5] + '.txt'), encoding='latin-1').read())
        expect('stop %d, recorded' % (n + 1), 'dump-resources resourceTable',
               reports[-1] + ('' if changed is None else NO_CHANGE if not changed else
                              'Changed since the last report of this table: %s.\n' % dumps.slots_named(changed)))
    expect_rows([('show, after the recording', 'show dump-resources-record',
                  told % ('the table at 0x%x (resourceTable)' % address, folder, '%d dumps' % len(stops)))])

    # The history names exactly the slots whose lines changed.
    told = dumps.history_lines(['Report %d' % (n + 1) for n in range(len(stops))], [c for _, c in stops])
    expect('the history', 'dump-resources-history', ''.join(line + '\n' for line in told))
    # Each slot's lines at the first report and where they changed; a slot
    # whose only changes the report does not show has one block.
    lines = [dumps.slot_lines(r) for r in reports]
    for slot in (0, 4, 12, 13, 23):
        blocks = ['Report 1:\n' + lines[0][slot]]
        blocks += ['Report %d:\n%s' % (n + 1, lines[n][slot]) for n, (_, changed) in enumerate(stops)
                   if changed and slot in changed]
        expect('the history of slot %d' % slot, 'dump-resources-history %d' % slot, ''.join(blocks))

    # The timeline: for each slot a character a report, its owner or that
    # it is not in use, and a mark where its lines changed, in 80 columns
    # (gdb's width as a command's output is taken as text); tests/gdb_command
    # tries a narrower width.
    owner = re.compile(r'\n  owner: (-?\d+) ')

    def cell(text):
        found = owner.search(text or '')
        return '.' if not found else '%x' % int(found.group(1)) if 0 <= int(found.group(1)) < 16 else '?'

    got = gdb.execute('dump-resources-timeline', to_string=True).splitlines()
    want = ['Reports 1 to %d.' % len(stops), ' ' * 6 + '1', 'run   ' + 'S' * len(stops)]
    for slot in range(24):
        want.append(('%d' % slot).rjust(2).ljust(6) + ''.join(cell(line.get(slot)) for line in lines))
        marks = ''.join('^' if changed and slot in changed else ' ' for _, changed in stops)
        if marks.strip():
            want.append((' ' * 6 + marks).rstrip())
    if got[:len(want)] != want or max(map(len, got)) > 80:
        fail('dump-resources-timeline:\n%s' % '\n'.join(got))
    say('ok: dump-resources-timeline: %d reports, each slot\'s owners and changes, in 80 columns' % len(stops))
    expect_errors([('timeline-of-no-slot', [], 'dump-resources-timeline 3 24',
                    'usage: dump-resources-timeline [--csv FILE] [SLOT...], each SLOT from 0 to 23, not 3 24')])

    # The recording continues after 0007.dump, which stays as it was.
    recorded = sorted(f for f in os.listdir(folder) if f not in STRAYS)
    want_names = ['0007.dump'] + ['%04d.dump' % (8 + n) for n in range(len(stops))]
    if recorded != want_names:
        fail('the recording holds %s, not %s' % (recorded, want_names))
    if open(os.path.join(folder, '0007.dump'), 'rb').read() != kept:
        fail('the dump that the folder held was overwritten')
    for name, (dump, _) in zip(want_names[1:], stops):
        if open(os.path.join(folder, name), 'rb').read() != dump:
            fail('%s is not the table at its stop' % name)
    say('ok: the recording continues after 0007.dump, which stays; each dump is the table at its stop')

    # The folder removed: made again, saying so once, the numbering going on.
    shutil.rmtree(folder)
    gone = ("The recording's folder %s was gone: it is made anew, and its numbering goes on from %04d.dump.\n"
            % (folder, 8 + len(stops)))
    expect_rows([('the folder removed, then a report', 'dump-resources resourceTable', reports[-1] + NO_CHANGE + gone),
                 ('the next report', 'dump-resources resourceTable', reports[-1] + NO_CHANGE)])
    if sorted(os.listdir(folder)) != ['%04d.dump' % (8 + len(stops)), '%04d.dump' % (9 + len(stops))]:
        fail('the folder made again holds %s' % sorted(os.listdir(folder)))
    say('ok: the folder removed is made again, saying so once, its numbering going on')

    expect_errors([
        ('history-of-no-slot', [], 'dump-resources-history 24', 'usage: dump-resources-history [SLOT], SLOT from 0 to 23'),
        ('history-of-a-word', [], 'dump-resources-history x', 'usage: dump-resources-history [SLOT]'),
    ])
    gdb.execute('set dump-resources-record')
    if gdb.execute('show dump-resources-record', to_string=True) != 'dump-resources records no table\n':
        fail('set dump-resources-record with no value does not stop the recording')
    say('ok: set dump-resources-record with no value stops the recording')

    # The timeline as CSV, read back as a spreadsheet reads it, after a
    # report whose path a spreadsheet would take as a formula: its first
    # word written with what the report shows as "=1+1".
    for i, byte in enumerate(b'1+1='):
        gdb.execute('set var resourceTable[%d] = %d' % (i, byte))
    reports.append(run('dump-resources resourceTable')[0].split('\n\n')[0] + '\n\n')
    # The stops, the two reports of the folder removed, this one.
    reports[len(stops):len(stops)] = [reports[len(stops) - 1]] * 2
    changes = [c for _, c in stops] + [[], [], [0]]
    path = os.path.join(os.environ['GDB_CHECKS_SCRATCH'], 'timeline.csv')
    said = gdb.execute('dump-resources-timeline --csv %s' % path, to_string=True)
    slot_line = re.compile(r'Resource \d+ : \((.*)\)\n(?:  owner: (-?\d+) \((.*)\), mq: (0x[0-9a-f]+)\n)?')
    want = []
    for n, (report, changed) in enumerate(zip(reports, changes)):
        for slot, text in sorted(dumps.slot_lines(report).items()):
            shown, owner, name, queue = slot_line.fullmatch(text).groups()
            neutral = lambda cell: "'" + cell if cell[:1] in '=+-@' and cell else cell  # noqa: E731
            want.append([str(n + 1), str(slot), str(int(owner is not None)), owner or '', neutral(name or ''),
                         neutral(shown), queue or '', str(int(bool(changed) and slot in changed))])
    with open(path, newline='') as f:
        rows = list(csv.reader(f))
    os.unlink(path)
    if rows[0] != ['report', 'time', 'slot', 'in use', 'owner', "owner's name", 'path', 'queue', 'changed'] or \
            [row[:1] + row[2:] for row in rows[1:]] != want or "'=1+1" not in rows[-24][6]:
        fail('dump-resources-timeline --csv: %s\n%s' % (said, rows[:3]))
    say("ok: dump-resources-timeline --csv: %d rows read back, each as the reports have it, a formula's path led by "
        "an apostrophe: %s" % (len(rows) - 1, rows[-24][6]))
    expect_errors([('timeline-into-a-file-that-exists', [], 'dump-resources-timeline --csv %s' % os.environ['GDB_CHECKS_SAMPLE'],
                    'exists, and is not overwritten: give a new file')])


def expect_rows(rows, runs=None):
    """Each row: a name, a command, and all that it must print, what gdb
    says beside the value included; with runs, the number of the tool's
    runs so far, the last item of each row."""
    for row in rows:
        name, command, want = row[:3]
        out, error = run(command)
        if error is not None or out != want:
            say('%s printed:\n%s%s\nnot:\n%s' % (command, out, 'error: %s\n' % error if error else '', want))
            fail('%s: %s' % (name, command))
        if runs is not None and runs() != row[3]:
            fail('%s: %s: the tool ran %d times in all, not %d' % (name, command, runs(), row[3]))
        say('ok: %s: %s' % (name, command))


def counted_runs():
    """How many times the counted tool has run."""
    with open(os.environ['GDB_CHECKS_RUNS']) as f:
        return len(f.readlines())


def table_rows(table, report):
    """Rows of expect_rows for the printed table named table, whose report
    is report: the table, a slot, and the table in gdb's pretty layout."""
    slots = dumps.slot_lines(report)
    return [('the table, decoded', 'output ' + table, dumps.printed_table(report)),
            ('a slot of it', 'output %s[3]' % table, dumps.printed_slot(slots[3])),
            ('the table with print pretty and print array', 'with print pretty on -- with print array on -- output '
             + table, dumps.printed_table(report, ',\n  ', ('{\n  ', '\n}')))]


def host_printers():
    """In a session of its own, from before the program runs to its
    second stop: the pretty-printers of the typed table and its slots, the
    tool run once for each content, what they leave alone, turned off and
    on, and a tool that fails."""
    sample, changed = read('GDB_CHECKS_SAMPLE'), read('GDB_CHECKS_CHANGED')
    gdb.execute('set dump-resources-program ' + os.environ['GDB_CHECKS_COUNTED'])
    out, _ = run('output typedTable')
    if not out.startswith('{{path = ') or counted_runs():
        fail('with no process the table prints raw, running nothing; got:\n' + out)
    say('ok: with no process the table prints raw, running nothing')
    gdb.execute('break tableReady')
    gdb.execute('run')
    slots = dumps.slot_lines(sample)
    raw_slot, raw_table = run('output/r typedTable[3]')[0], run('output/r typedTable')[0]
    # One run for the table; its slots and a second print need none.
    expect_rows([row + (1,) for row in table_rows('typedTable', sample)] + [
        ('a slot through a typedef and a pointer', 'output *typedSlot', dumps.printed_slot(slots[3]), 1),
        ('an array of 23 slots: slots, no summary', 'output typedTable[0]@23',
         '{%s}' % ', '.join(dumps.printed_slot(slots[i]) for i in range(23)), 1),
        ('the printers listed', 'info pretty-printer global dump_resources',
         'global pretty-printers:\n  dump_resources\n    slot\n    table\n', 1),
    ], counted_runs)
    gdb.execute('disable pretty-printer global dump_resources;table', to_string=True)
    expect_rows([('with the table\'s printer off, its slots decoded', 'output typedTable',
                  dumps.printed_table(sample).split(' = ', 1)[1], 1)], counted_runs)
    gdb.execute('enable pretty-printer global dump_resources;table', to_string=True)
    gdb.execute('disable pretty-printer global dump_resources', to_string=True)
    expect_rows([('with both printers off, a slot prints raw, as print/r prints it', 'output typedTable[3]', raw_slot, 1),
                 ('with both printers off, the table prints raw, as print/r prints it', 'output typedTable',
                  raw_table, 1)], counted_runs)
    gdb.execute('enable pretty-printer global dump_resources', to_string=True)
    for name, command in [('the bytes of the table', 'output resourceTable'),
                          ('another struct of a slot\'s size', 'output *resourceSlots')]:
        gdb.execute('disable pretty-printer global dump_resources')
        raw = run(command)[0]
        gdb.execute('enable pretty-printer global dump_resources')
        expect_rows([('%s, left alone' % name, command, raw, 1)], counted_runs)

    gdb.execute('continue', to_string=True)
    slots = dumps.slot_lines(changed)
    expect_rows([
        ('a slot on its own, as a one-slot dump', 'output typedTable[12]', dumps.printed_slot(slots[12]), 2),
        ('the table changed', 'output typedTable', dumps.printed_table(changed), 3),
        ('the slot, known', 'output typedTable[12]', dumps.printed_slot(slots[12]), 3),
    ], counted_runs)
    raw_slot, raw_table = run('output/r typedTable[3]')[0], run('output/r typedTable')[0]
    askew = 'output *(VESKResource *)((char *)typedTable + 4)'
    gdb.execute('set dump-resources-program /bin/true')
    not_the_tool = '/bin/true printed nothing, not a report of the table; set dump-resources-program PATH\n'
    expect_rows([
        ('a tool that is none: the table raw, and why', 'output typedTable',
         'dump-resources: the table is shown raw: ' + not_the_tool + raw_table),
        ('the same table again: raw, said once', 'output typedTable', raw_table),
        ('a slot of it: raw, said once', 'output typedTable[3]', raw_slot),
        ('a slot on its own: raw, and why', askew,
         'dump-resources: the slot is shown raw: ' + not_the_tool + run('output/r ' + askew[7:])[0]),
    ])
    gdb.execute('set dump-resources-program ' + os.environ['GDB_CHECKS_COUNTED'])
