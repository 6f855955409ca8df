# dump-resources: a gdb command that prints the resource table of the VESK
# target that gdb is attached to, as the console tool dump_resources prints
# a dump of it. The command reads the table's 1824 bytes from the target's
# memory and hands them to the tool, which is the only decoder: its report
# here is byte for byte the one it prints for a dump file.
#
# Load it with "source /usr/share/dump-resources/gdb/dump-resources.py", in
# ~/.gdbinit or at the prompt, or with gdb -x; then "help dump-resources".

import os
import shutil
import subprocess
import tempfile

import gdb

TABLE_BYTES = 1824
TOOL = 'dump_resources'
HERE = os.path.dirname(os.path.abspath(globals().get('__file__', '')))


class DumpResourcesProgram(gdb.Parameter):
    """The console tool that dump-resources runs, dump_resources.

By default the command looks for it beside this script, where the archives
put it, then on gdb's PATH."""

    set_doc = 'Set the console tool that dump-resources runs.'
    show_doc = 'Show the console tool that dump-resources runs.'

    def __init__(self):
        super().__init__('dump-resources-program', gdb.COMMAND_DATA, gdb.PARAM_FILENAME)
        self.value = ''

    def get_set_string(self):
        return ''

    def get_show_string(self, value):
        if value:
            return value
        return '%s, looked up beside %s, then on PATH (now: %s)' % (TOOL, HERE, find_tool() or 'not found')


def find_tool():
    """The tool's path, or None when there is none to run."""
    chosen = PROGRAM.value
    if chosen:
        if os.path.dirname(chosen):
            return chosen
        return shutil.which(chosen)
    return shutil.which(TOOL, path=HERE) or shutil.which(TOOL)


def table_address(arg):
    """The target address of the table that the expression arg names: an
    array (the table itself), a pointer to it, or an address as an integer,
    taken at the target's pointer width."""
    try:
        value = gdb.parse_and_eval(arg)
        kind = value.type.strip_typedefs()
        if kind.code == gdb.TYPE_CODE_ARRAY:
            if kind.sizeof != TABLE_BYTES:
                raise gdb.GdbError('dump-resources: %s is an array of %d bytes, not the %d-byte table; '
                                   'give its address to read %d bytes there'
                                   % (arg, kind.sizeof, TABLE_BYTES, TABLE_BYTES))
            if value.address is None:
                raise gdb.GdbError('dump-resources: %s is not in the target\'s memory' % arg)
            return int(value.address)
        width = gdb.lookup_type('void').pointer().sizeof
        if kind.code in (gdb.TYPE_CODE_PTR, gdb.TYPE_CODE_INT):
            return int(value) & ((1 << (8 * width)) - 1)
    except gdb.error as e:
        raise gdb.GdbError('dump-resources: %s' % e)
    raise gdb.GdbError('dump-resources: %s is a %s, not the table, a pointer to it or an address' % (arg, kind))


class DumpResources(gdb.Command):
    """Print the VESK target's resource table, read from its memory.

Usage: dump-resources EXPR

EXPR is the table itself (an array symbol such as __resources), a pointer
to it, or its address (0x20000400). The command reads the table's 1824
bytes there from the process, core file or remote target that gdb is
attached to, and prints the report of the console tool dump_resources for
them, the same bytes as for a dump of the table saved to a file.

The tool is the one that "set dump-resources-program PATH" names, or else
dump_resources beside this script, or else on PATH.

To print the table at every stop:
  define hook-stop
    dump-resources __resources
  end"""

    def __init__(self):
        super().__init__('dump-resources', gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        arg = arg.strip()
        if not arg:
            raise gdb.GdbError('usage: dump-resources EXPR (the table, a pointer to it, or its address); '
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
        gdb.write(run_tool(tool, table))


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
        said = (done.stderr or done.stdout).decode('ascii', 'backslashreplace').strip().splitlines()
        raise gdb.GdbError('dump-resources: %s failed (status %d)%s'
                           % (tool, done.returncode, ': ' + said[-1] if said else ''))
    return done.stdout.decode('latin-1')


PROGRAM = DumpResourcesProgram()
DumpResources()
