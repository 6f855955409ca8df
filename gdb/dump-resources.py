# dump-resources: a gdb command that prints the resource table of the VESK
# target that gdb is attached to, as the console tool dump_resources prints
# a dump of it. The command reads the table's 1824 bytes from the target's
# memory and hands them to the tool, which is the only decoder: its report
# here is byte for byte the one it prints for a dump file. After a report
# of a table that it reported before, it names the slots whose lines
# changed since then, on a line of its own after the report.
#
# It keeps each table's history in the session: dump-resources-history tells
# it report by report, or slot by slot. "set dump-resources-record DIR" also
# writes each report's bytes into DIR, a recording: 0001.dump, 0002.dump and
# so on, plain dumps that the tool reads as any other.
#
# Load it with "source /usr/share/dump-resources/gdb/dump-resources.py", in
# ~/.gdbinit or at the prompt, or with gdb -x; then "help dump-resources".

import os
import re
import shutil
import subprocess
import tempfile

import gdb

TABLE_BYTES = 1824
SLOT_BYTES = 76
SLOTS = 24
TOOL = 'dump_resources'
DUMP_NAME = re.compile(r'(\d+)\.dump')
HERE = os.path.dirname(os.path.abspath(globals().get('__file__', '')))


class DumpResourcesProgram(gdb.Parameter):
    """The console tool that dump-resources runs.

With no value, the default: dump_resources beside this script, where the
archives put it, or else on gdb's PATH. A bare name is looked up the same
way; a path is taken as it is."""

    set_doc = 'Set the console tool that dump-resources runs.'
    show_doc = 'Show the console tool that dump-resources runs.'

    def __init__(self):
        super().__init__('dump-resources-program', gdb.COMMAND_DATA, gdb.PARAM_OPTIONAL_FILENAME)
        self.value = ''

    def get_set_string(self):
        return ''

    def get_show_string(self, value):
        name = value or TOOL
        tool = find_tool()
        where = tool if tool else 'not found beside %s nor on PATH' % HERE
        return 'dump-resources runs %s: %s' % (name, where)


class DumpResourcesCompare(gdb.Parameter):
    """Whether dump-resources names the slots that changed.

When on (the default), a report of a table that the command reported
before in this session, at the same address, is followed by one line that
names the slots whose report lines changed since then, or says that none
did. Turn it off to get the tool's report alone, to compare with a report
saved before."""

    set_doc = 'Set whether dump-resources names the slots that changed since its last report.'
    show_doc = 'Show whether dump-resources names the slots that changed since its last report.'

    def __init__(self):
        super().__init__('dump-resources-compare', gdb.COMMAND_DATA, gdb.PARAM_BOOLEAN)
        self.value = True

    def get_set_string(self):
        return ''

    def get_show_string(self, value):
        return 'dump-resources names the slots that changed since its last report: %s' % value


class DumpResourcesRecord(gdb.Parameter):
    """Where dump-resources records the tables that it reports.

With a folder, each report also writes the 1824 bytes of its table, as
they were read, into the folder as its next dump: 0001.dump, 0002.dump and
so on, in the order in which they were taken. The folder is made if it is
missing. A folder that holds dumps already is continued after its highest
number; nothing is overwritten. With no value, the default, nothing is
recorded. A folder that cannot be written is one dump-resources: error,
after the report."""

    set_doc = 'Set the folder where dump-resources records each report\'s table.'
    show_doc = 'Show where dump-resources records each report\'s table.'

    def __init__(self):
        super().__init__('dump-resources-record', gdb.COMMAND_DATA, gdb.PARAM_OPTIONAL_FILENAME)
        self.value = ''
        self.written = 0
        self.next = None  # the number of the next dump, once the folder is read

    def get_set_string(self):
        self.written = 0
        self.next = None
        return ''

    def get_show_string(self, value):
        if not value:
            return 'dump-resources records no table'
        return 'dump-resources records each report\'s table in %s: %d %s written since it was set' % (
            value, self.written, 'dump' if self.written == 1 else 'dumps')

    def record(self, table):
        """Writes table's bytes into the folder as its next dump, or raises
        one gdb error that says why it cannot."""
        folder = os.path.expanduser(self.value)
        try:
            os.makedirs(folder, exist_ok=True)
            while True:
                if self.next is None:
                    self.next = next_dump_number(folder)
                path = os.path.join(folder, '%04d.dump' % self.next)
                try:
                    f = open(path, 'xb')
                except FileExistsError:
                    self.next = None  # written meanwhile by another: read the folder again
                    continue
                break
            try:
                with f:
                    f.write(table)
            except OSError:
                os.unlink(path)
                raise
        except OSError as e:
            raise gdb.GdbError('dump-resources: cannot record the table in %s: %s'
                               % (shown(os.fsencode(folder)), e.strerror or e))
        self.next += 1
        self.written += 1


def next_dump_number(folder):
    """The number after the highest of the dumps NNNN.dump in folder."""
    numbers = [int(m.group(1)) for m in map(DUMP_NAME.fullmatch, os.listdir(folder)) if m]
    return max(numbers, default=0) + 1


def find_tool():
    """The tool's path, or None when there is none to run."""
    chosen = PROGRAM.value or TOOL
    if os.path.dirname(chosen):
        return chosen
    return shutil.which(chosen, path=HERE) or shutil.which(chosen)


def table_address(arg):
    """The target address of the table that the expression arg names: an
    array (the table itself), a pointer to it, to a slot, to bytes or to
    void, or an address as an integer, taken at the target's pointer
    width."""
    try:
        value = gdb.parse_and_eval(arg)
        kind = value.type.strip_typedefs()
        # One table has one address, however it is reached: gdb gives a
        # 32-bit MIPS target's addresses sign-extended, but not always.
        mask = (1 << (8 * gdb.lookup_type('void').pointer().sizeof)) - 1
        if kind.code == gdb.TYPE_CODE_ARRAY:
            if kind.sizeof != TABLE_BYTES:
                raise gdb.GdbError('dump-resources: %s is an array of %d bytes, not the %d-byte table; '
                                   'give its address to read %d bytes there'
                                   % (arg, kind.sizeof, TABLE_BYTES, TABLE_BYTES))
            if value.address is None:
                raise gdb.GdbError('dump-resources: %s is not in the target\'s memory' % arg)
            return int(value.address) & mask
        if kind.code == gdb.TYPE_CODE_PTR:
            target = kind.target().strip_typedefs()
            if target.code != gdb.TYPE_CODE_VOID and target.sizeof not in (1, SLOT_BYTES, TABLE_BYTES):
                raise gdb.GdbError('dump-resources: %s points to %s, %d bytes, not to the table, a slot '
                                   'or bytes; cast it, or give the address' % (arg, target, target.sizeof))
            return int(value) & mask
        if kind.code == gdb.TYPE_CODE_INT:
            # A character, a table's byte, is no address.
            if kind.sizeof < 2:
                raise gdb.GdbError('dump-resources: %s is a one-byte %s, not an address; give the table, '
                                   'a pointer to it or its address' % (arg, kind))
            return int(value) & mask
    except gdb.error as e:
        raise gdb.GdbError('dump-resources: %s' % e)
    raise gdb.GdbError('dump-resources: %s is a %s, not the table, a pointer to it or an address' % (arg, kind))


# One line of the tool's report: a slot's own line, then, for an occupied
# slot, its owner's line; each escapes whatever could drive a terminal.
SLOT_LINE = re.compile(r'Resource (\d+) : \([ -~]*\)')
OWNER_LINE = re.compile(r'  owner: -?\d+ \([ -~]*\), mq: 0x[0-9a-f]+')


def is_report(text):
    """Whether text is a whole report of a table: the lines of slots 0 to
    23 in order, each with its owner line when it has one, then one empty
    line."""
    lines = text.split('\n')
    if lines[-2:] != ['', '']:
        return False
    slot = 0
    for line in lines[:-2]:
        start = SLOT_LINE.fullmatch(line)
        if start and start.group(1) == str(slot):
            slot += 1
        elif not (OWNER_LINE.fullmatch(line) and slot > 0):
            return False
    return slot == SLOTS


def shown(data):
    """Bytes of another program's output as text of one line that cannot
    drive a terminal: any byte outside printable ASCII as \\xNN."""
    return ''.join(chr(b) if 0x20 <= b <= 0x7e else '\\x%02x' % b for b in data)


def slot_lines(report):
    """The report's lines by slot number: each "Resource N" line with the
    owner line after it, as the page's comparison groups them."""
    slots = {}
    current = None
    for line in report.splitlines(True):
        start = re.match(r'Resource (\d+) : ', line)
        if start:
            current = int(start.group(1))
            slots[current] = line
        elif current is not None and line.startswith('  owner: '):
            slots[current] += line
        else:
            current = None
    return slots


def slots_named(changed):
    """'slot 3' or 'slots 3, 12'."""
    return '%s %s' % ('slot' if len(changed) == 1 else 'slots', ', '.join(map(str, changed)))


def changes(changed):
    """The line that names the slots whose lines changed since the last
    report of the table."""
    if not changed:
        return 'No slot changed since the last report of this table.\n'
    return 'Changed since the last report of this table: %s.\n' % slots_named(changed)


class TableHistory:
    """The reports of one table in this session: the slots that changed at
    each, and each slot's lines at the first report and at each report
    where they changed."""

    def __init__(self):
        self.changed = []  # each report's changed slots; None for the first
        self.slots = {}  # the last report's slot_lines
        self.lines = {}  # slot -> [(report number, its lines)]

    def add(self, slots):
        """Adds a report's slot_lines; returns the slots that changed since
        the last report, or None for the first."""
        number = len(self.changed) + 1
        changed = None
        if number > 1:
            changed = [i for i in sorted(set(self.slots) | set(slots)) if self.slots.get(i) != slots.get(i)]
        for i in sorted(slots) if changed is None else changed:
            self.lines.setdefault(i, []).append((number, slots.get(i, '')))
        self.changed.append(changed)
        self.slots = slots
        return changed

    def told(self):
        """One line for each report."""
        out = []
        for number, changed in enumerate(self.changed, 1):
            if changed is None:
                out.append('Report %d: the first.\n' % number)
            elif changed:
                out.append('Report %d: %s changed.\n' % (number, slots_named(changed)))
            else:
                out.append('Report %d: no slot changed.\n' % number)
        return ''.join(out)

    def told_slot(self, slot):
        """The slot's lines at the first report and where they changed."""
        return ''.join('Report %d:\n%s' % entry for entry in self.lines.get(slot, []))


class DumpResources(gdb.Command):
    """Print the VESK target's resource table, read from its memory.

Usage: dump-resources EXPR

EXPR is the table itself (an array symbol such as __resources), a pointer
to it, or its address (0x20000400). The command reads the table's 1824
bytes there from the process, core file or remote target that gdb is
attached to, and prints the report of the console tool dump_resources for
them, the same bytes as for a dump of the table saved to a file.

When the command has reported the table at that address before, one line
after the report names the slots whose lines changed since then, or says
that none did; "set dump-resources-compare off" leaves it out.
"dump-resources-history" tells every report of the table since the first;
"set dump-resources-record DIR" also writes each report's table into DIR.

The tool is the one that "set dump-resources-program PATH" names, or else
dump_resources beside this script, or else on PATH; "show
dump-resources-program" says which it runs.

To print the table at every stop, and nothing once the program has exited:
  define hook-stop
    if $_thread
      dump-resources __resources
    end
  end"""

    def __init__(self):
        super().__init__('dump-resources', gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        arg = arg.strip()
        if not arg:
            raise gdb.GdbError('dump-resources: usage: dump-resources EXPR (the table, a pointer to it, or its address); '
                               'help dump-resources says more')
        inferior = gdb.selected_inferior()
        # Without a process gdb reads the executable's file instead, which
        # would look like a real report of the table's initial contents.
        if gdb.selected_thread() is None:
            raise gdb.GdbError('dump-resources: no process: run the program, attach to one, '
                               'load a core file or connect to a target first')
        address = table_address(arg)
        try:
            table = bytes(inferior.read_memory(address, TABLE_BYTES))
        except gdb.error as e:
            raise gdb.GdbError('dump-resources: cannot read %d bytes at 0x%x: %s' % (TABLE_BYTES, address, e))
        tool = find_tool()
        if tool is None:
            raise gdb.GdbError('dump-resources: %s not found beside %s nor on PATH; '
                               'set dump-resources-program PATH' % (PROGRAM.value or TOOL, HERE))
        report = run_tool(tool, table)
        HISTORY.last = address
        changed = HISTORY.tables.setdefault(address, TableHistory()).add(slot_lines(report))
        gdb.write(report)
        if changed is not None and COMPARE.value:
            gdb.write(changes(changed))
        if RECORD.value:
            RECORD.record(table)


class History:
    """The history of each table that dump-resources reported in this
    session, by its address, and the address of the last one."""

    def __init__(self):
        self.tables = {}
        self.last = None


class DumpResourcesHistory(gdb.Command):
    """Tell the history of the table that dump-resources reported last.

Usage: dump-resources-history [SLOT]

Without SLOT, one line for each report of that table in this gdb session,
in order: "Report 1: the first.", then "Report N: slots 3, 12 changed." or
"Report N: no slot changed.", as the line after each report says.

With SLOT, a slot number from 0 to 23, that slot's lines at the first
report and at each report where they changed, each under "Report N:": when
the slot was taken, by whom, and when it was freed.

The history is kept for each table, by its address, from the first report
of it in this session; "set dump-resources-record DIR" also keeps each
report's table as a dump in DIR."""

    def __init__(self):
        super().__init__('dump-resources-history', gdb.COMMAND_DATA, gdb.COMPLETE_NONE)

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        arg = arg.strip()
        if HISTORY.last is None:
            raise gdb.GdbError('dump-resources: no table reported yet in this session: dump-resources EXPR reports one')
        table = HISTORY.tables[HISTORY.last]
        if not arg:
            gdb.write(table.told())
            return
        if not re.fullmatch(r'\d+', arg) or int(arg) >= SLOTS:
            raise gdb.GdbError('dump-resources: usage: dump-resources-history [SLOT], SLOT from 0 to %d, not %s'
                               % (SLOTS - 1, shown(arg.encode('utf-8', 'backslashreplace'))))
        gdb.write(table.told_slot(int(arg)))


def run_tool(tool, table):
    """The tool's report of the table's bytes, given to it as a file that
    is closed before it runs (an open file cannot be opened again on
    Windows) and removed afterwards."""
    fd, path = tempfile.mkstemp(prefix='dump-resources.', suffix='.bin')
    try:
        with os.fdopen(fd, 'wb') as f:
            f.write(table)
        try:
            done = subprocess.run([tool, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        except OSError as e:
            raise gdb.GdbError('dump-resources: cannot run %s: %s; set dump-resources-program PATH'
                               % (tool, e.strerror or e))
    finally:
        os.unlink(path)
    if done.returncode != 0:
        said = (done.stderr or done.stdout).strip().splitlines()
        raise gdb.GdbError('dump-resources: %s failed (status %d)%s'
                           % (shown(os.fsencode(tool)), done.returncode, ': ' + shown(said[-1]) if said else ''))
    report = done.stdout.decode('latin-1')
    if not is_report(report):
        raise gdb.GdbError('dump-resources: %s printed %s, not a report of the table; set dump-resources-program PATH'
                           % (shown(os.fsencode(tool)),
                              'nothing' if not report else '%d bytes' % len(done.stdout)))
    return report


PROGRAM = DumpResourcesProgram()
COMPARE = DumpResourcesCompare()
RECORD = DumpResourcesRecord()
HISTORY = History()
DumpResources()
DumpResourcesHistory()
