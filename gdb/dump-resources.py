# dump-resources: a gdb command that prints the resource table of the VESK
# target that gdb is attached to, as the console tool dump_resources prints
# a dump of it. The command reads the table's 1824 bytes from the target's
# memory and hands them to the tool, which is the only decoder: its report
# here is byte for byte the one it prints for a dump file. After a report
# of a table that it reported before, it names the slots whose lines
# changed since then, on a line of its own after the report.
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


def changes(before, after):
    """The line that names the slots whose lines differ between two
    reports' slot_lines."""
    changed = [str(i) for i in sorted(set(before) | set(after)) if before.get(i) != after.get(i)]
    if not changed:
        return 'No slot changed since the last report of this table.\n'
    return 'Changed since the last report of this table: %s %s.\n' % (
        'slot' if len(changed) == 1 else 'slots', ', '.join(changed))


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
        # The slot lines of the last report of each table, by its address.
        self.last = {}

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
        slots = slot_lines(report)
        before = self.last.get(address)
        self.last[address] = slots
        gdb.write(report)
        if before is not None and COMPARE.value:
            gdb.write(changes(before, slots))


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
DumpResources()
