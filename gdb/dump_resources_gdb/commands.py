"""The commands and parameters, as thin gdb glue over the other modules;
each one's docstring is its help."""

import os
import re

import gdb

from . import blame, timeline, tool
from .backwards import Targets
from .console import write_at_stop
from .history import READ_WHILE_RUNNING, History
from .live import Live
from .recording import Recording
from .report import SLOTS
from .session import Reports
from .target import read_table
from .watch import Watch

# What a period of the live reads means before any report.
NONE_YET = 'no table has been reported yet in this session: the reads start once dump-resources reports one'


class DumpResourcesProgram(gdb.Parameter):
    """The console tool that dump-resources runs.

With no value, the default: dump_resources beside this script, where the
archives put it, or else on gdb's PATH. A bare name is looked up the same
way; a path is taken as it is."""

    set_doc = 'Set the console tool that dump-resources runs.'
    show_doc = 'Show the console tool that dump-resources runs.'

    def __init__(self, here):
        super().__init__('dump-resources-program', gdb.COMMAND_DATA, gdb.PARAM_OPTIONAL_FILENAME)
        self.value = ''
        self.here = here

    def get_set_string(self):
        return ''

    def get_show_string(self, value):
        found = tool.find(value, self.here)
        return 'dump-resources runs %s: %s' % (value or tool.NAME,
                                               found or 'not found beside %s nor on PATH' % self.here)

    def path(self):
        """The tool to run, or one gdb error that says it is not found."""
        found = tool.find(self.value, self.here)
        if found is None:
            raise gdb.GdbError('dump-resources: %s not found beside %s nor on PATH; set dump-resources-program PATH'
                               % (self.value or tool.NAME, self.here))
        return found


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
    """Where dump-resources records the table that it reports.

With a folder, each report of one table, the first reported since, also
writes the table's 1824 bytes, as they were read, into the folder as its
next dump: 0001.dump, 0002.dump and so on, in the order in which they were
taken. A report of another table is shown, not recorded, and a line says
so. The folder is made if it is missing; one that holds dumps already is
continued after its highest number, as setting it says; nothing is
overwritten. A path that is not a folder, or a folder that cannot be made
or written, is refused, and the setting keeps its value. With no value,
the default, nothing is recorded. To record every stop, report the table
at every stop: "help dump-resources" shows how."""

    set_doc = 'Set the folder where dump-resources records the table that it reports.'
    show_doc = 'Show where dump-resources records the table that it reports.'

    def __init__(self):
        super().__init__('dump-resources-record', gdb.COMMAND_DATA, gdb.PARAM_OPTIONAL_FILENAME)
        self.value = ''
        self.recording = None

    def get_set_string(self):
        if not self.value:
            self.recording = None
            return ''
        try:
            self.recording = Recording(self.value)
        except gdb.GdbError:
            self.value = self.recording.folder if self.recording else ''
            raise
        return self.recording.announced()

    def get_show_string(self, value):
        return self.recording.description() if self.recording else 'dump-resources records no table'


class DumpResourcesLive(gdb.Parameter):
    """Whether dump-resources reads its table while the target runs.

With a period in milliseconds, while the target runs in the background
("continue &", or in non-stop mode), the table that dump-resources
reported last is read every period, at its address, without halting the
target. When its report has changed (two reads in a row alike, so that a
table that the target is writing is not taken half-written), one line
names the slots that changed, marked as read while running, or with "set
dump-resources-compare off" says only that the table changed; the report
goes into the table's history ("dump-resources-history"), and into the
recording when recording. Where gdb cannot read the running target (a
remote target in all-stop mode), one line says so, once; where a read
fails after reads worked (the table's memory or the connection gone), one
line says that, naming the table's last report. Set before any
report, the reads start once dump-resources has reported a table, as
setting it says. off, the default, reads at stops only."""

    set_doc = 'Set how often dump-resources reads its table while the target runs, in milliseconds, or off.'
    show_doc = 'Show how often dump-resources reads its table while the target runs.'

    def __init__(self, live):
        super().__init__('dump-resources-live', gdb.COMMAND_DATA, gdb.PARAM_STRING)
        self.value = 'off'
        self.live = live

    def get_set_string(self):
        value = (self.value or '').strip()
        if value == 'off':
            self.live.set_period(None)
            return ''
        if not re.fullmatch(r'[1-9]\d{0,6}', value):
            self.value = 'off' if self.live.period is None else str(self.live.period)
            raise gdb.GdbError('dump-resources: usage: set dump-resources-live PERIOD|off, PERIOD in milliseconds '
                               'from 1 to 9999999%s' % (', not ' + tool.shown(value.encode('utf-8', 'backslashreplace'))
                                                         if value else ''))
        self.value = value
        self.live.set_period(int(value))
        return '' if self.live.table else NONE_YET[0].upper() + NONE_YET[1:] + '.'

    def get_show_string(self, value):
        if self.live.period is None:
            return 'dump-resources reads its table at stops only'
        shown = 'dump-resources reads its table every %d ms while the target runs' % self.live.period
        return shown if self.live.table else '%s; %s' % (shown, NONE_YET)


class DumpResourcesAtStop(gdb.Parameter):
    """Which table dump-resources reports at every stop.

With EXPR, the table as dump-resources takes it (its symbol, a pointer to
it or its address), each time the target stops the table is reported as
"dump-resources EXPR" reports it, after gdb's own lines of the stop: into
the table's history, with the line of what changed, and into the
recording when recording. A stop where it cannot be reported says why, in
one line. off, the default, reports at no stop. A hook-stop that runs
dump-resources works too, but prints before gdb's lines of the stop."""

    set_doc = 'Set the table that dump-resources reports at every stop, or off.'
    show_doc = 'Show the table that dump-resources reports at every stop.'

    def __init__(self, command):
        super().__init__('dump-resources-at-stop', gdb.COMMAND_DATA, gdb.PARAM_STRING)
        self.value = 'off'
        self.command = command
        gdb.events.stop.connect(self.stopped)

    def expression(self):
        value = (self.value or '').strip()
        return None if value in ('', 'off') else value

    def get_set_string(self):
        self.value = self.expression() or 'off'
        return ''

    def get_show_string(self, value):
        if self.expression() is None:
            return 'dump-resources reports at no stop'
        return 'dump-resources reports %s at every stop' % self.expression()

    def stopped(self, _):
        if self.expression() is None or gdb.selected_thread() is None or self.command.reports.busy:
            return
        try:
            self.command.report(self.expression(), once_a_stop=True)
        except gdb.GdbError as e:
            gdb.write('%s\n' % e)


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
"set dump-resources-record DIR" also writes each report of one table into
DIR; "set dump-resources-live PERIOD" reads the table while the target
runs in the background.

The tool is the one that "set dump-resources-program PATH" names, or else
dump_resources beside this script, or else on PATH; "show
dump-resources-program" says which it runs.

To print the table at every stop, after gdb's lines of the stop:
  set dump-resources-at-stop __resources"""

    def __init__(self, program, reports, live):
        super().__init__('dump-resources', gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)
        self.program, self.reports, self.live = program, reports, live

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        self.report(arg)

    def report(self, arg, once_a_stop=False):
        """Reports the table that arg names; with once_a_stop, it is not
        kept again when it was reported at this stop already."""
        arg = arg.strip()
        if not arg:
            raise gdb.GdbError('dump-resources: usage: dump-resources EXPR (the table, a pointer to it, or its address); '
                               'help dump-resources says more')
        address, table = read_table(arg)
        report = tool.run(self.program.path(), table)
        self.live.reported(address, arg, table, report)
        (write_at_stop if once_a_stop else gdb.write)(report)
        self.reports.taken(address, arg, table, report, once_a_stop=once_a_stop)


class DumpResourcesHistory(gdb.Command):
    """Tell the history of the table that dump-resources reported last.

Usage: dump-resources-history [SLOT]

Without SLOT, one line for each report of that table in this gdb session,
in order: "Report 1: the first.", then "Report N: slots 3, 12 changed." or
"Report N: no slot changed.", as the line after each report says; a
report of the table read while the target ran is "Report N, read while
running".

With SLOT, a slot number from 0 to 23, that slot's lines at the first
report and at each report where they changed, each under "Report N:": when
the slot was taken, by whom, and when it was freed.

The history is kept for each table, by its address, from the first report
of it in this session; "set dump-resources-record DIR" also keeps each
report's table as a dump in DIR."""

    def __init__(self, history):
        super().__init__('dump-resources-history', gdb.COMMAND_DATA, gdb.COMPLETE_NONE)
        self.history = history

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        table = last_table(self.history, 'dump-resources-history')
        words = slots_given(arg, 'dump-resources-history', '[SLOT], SLOT', most=1)
        gdb.write(table.slot_reports(words[0]) if words else table.report_lines())


class DumpResourcesTimeline(gdb.Command):
    """Print the history of the table that dump-resources reported last as a timeline.

Usage: dump-resources-timeline [--csv FILE] [SLOT...]

A line for each slot (each SLOT given, from 0 to 23, else all 24), a
character for each report of the table in this session, in order: the
owner's ID as a hex digit (0 to f), ? for an owner outside the process
table, . where the slot is not in use; below a slot's line, a ^ under each
report where its lines changed. Above them the report numbers, and which
reports were taken at a stop (S) and which were read while the target ran
(L). The lines fit gdb's width (80 columns where it is unlimited): where
the reports do not all fit, the latest are shown, and a line says so.
"dump-resources-history SLOT" tells a slot's lines at each change.

With --csv FILE, the timeline goes to FILE, a new file, as CSV for a
spreadsheet: a row for each report and slot (the report, when it was
taken, the slot, whether in use, its owner's ID and name, its path, its
queue, whether its lines changed), a path or a name that a spreadsheet
would take as a formula led by an apostrophe. A file that exists is not
overwritten."""

    def __init__(self, history):
        super().__init__('dump-resources-timeline', gdb.COMMAND_DATA, gdb.COMPLETE_NONE)
        self.history = history

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        table = last_table(self.history, 'dump-resources-timeline')
        words = gdb.string_to_argv(arg)
        csv_file = None
        if words[:1] == ['--csv']:
            if len(words) < 2:
                raise gdb.GdbError('dump-resources-timeline: usage: dump-resources-timeline --csv FILE [SLOT...]')
            csv_file, words = words[1], words[2:]
        slots = slots_given(' '.join(words), 'dump-resources-timeline', '[--csv FILE] [SLOT...], each SLOT') \
            or timeline.ALL_SLOTS
        if csv_file is None:
            gdb.write(timeline.text(table, slots, gdb.parameter('width') or 80, READ_WHILE_RUNNING))
            return
        name = tool.shown(os.fsencode(csv_file))
        try:
            with open(os.path.expanduser(csv_file), 'x', newline='', encoding='utf-8') as f:
                f.write(timeline.csv_text(table, slots))
        except FileExistsError:
            raise gdb.GdbError('dump-resources-timeline: %s exists, and is not overwritten: give a new file' % name)
        except OSError as e:
            raise gdb.GdbError('dump-resources-timeline: cannot write %s: %s' % (name, e.strerror or e))
        gdb.write('The timeline of %d reports, %d slots each, is in %s.\n' % (len(table.labels), len(slots), name))


class DumpResourcesWatch(gdb.Command):
    """Stop the target at each change of slots of the table that dump-resources reported last.

Usage: dump-resources-watch SLOT... | all | off

With SLOTs (each from 0 to 23) or all, the target then stops once for each
change of a watched slot's lines in the report, once the code that made it
has finished: when the function that wrote the slot returns, or, in a
function with no caller (main, a task's entry), when the statement that
wrote it is done. A path copied byte by byte, or a slot written by memcpy,
is one stop; a write that leaves the slot's lines as they were (the same
value again, or a byte that the report does not show) is none. At the stop
one line names the slot and the code that wrote it (the first function
with debug info, the program's own before a library's, its file and line,
and its caller), then the slot's lines before and after; the table goes
into its history and the recording, as any report does, once a stop, and
the line after it names the slots that changed since its last report.

gdb watches with a software watchpoint, running the target an instruction
at a time, far slower than it runs; it sees the writes of the target's
CPU, not a DMA's nor a debugger's. A new watch ends the last; without an
argument it says what is watched; off ends it, leaving nothing set, as
the program's exit does."""

    def __init__(self, history, live, watch):
        super().__init__('dump-resources-watch', gdb.COMMAND_BREAKPOINTS, gdb.COMPLETE_NONE)
        self.history, self.live, self.watch = history, live, watch

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        words = arg.split()
        if not words:
            gdb.write(self.watch.description() + '\n')
            return
        if words == ['off']:
            gdb.write(self.watch.off())
            return
        last_table(self.history, 'dump-resources-watch')
        slots = timeline.ALL_SLOTS if words == ['all'] else \
            slots_given(arg, 'dump-resources-watch', 'SLOT... | all | off, each SLOT')
        if gdb.selected_thread() is None:
            raise gdb.GdbError('dump-resources-watch: no process: run the program, attach to one or connect to a '
                               'target first')
        gdb.write(self.watch.start(self.live.table.address, self.live.table.arg, slots))


class DumpResourcesBlame(gdb.Command):
    """Name the code that last changed a slot of the table that dump-resources reported last.

Usage: dump-resources-blame SLOT [N]

On a target that gdb runs backwards (a process recorded with "record
full", or a board under qemu's record and replay), runs back to the last
write that changed the slot's lines in the report, writes that change
none passed over, and says who made it (the first function with debug
info, the program's own before a library's, its file and line, its caller
and the thread), the slot's lines before and after, and how many reports
ago it came; then takes the target back to the place in the record where
it was. With N, the Nth change back. A change older than the record, or
one that has fallen out of it (record full keeps its last 200000
instructions by default), is said in one line, as a target that cannot
run backwards is."""

    def __init__(self, program, history, reports, watch):
        super().__init__('dump-resources-blame', gdb.COMMAND_RUNNING, gdb.COMPLETE_NONE)
        self.program, self.history, self.reports, self.watch = program, history, reports, watch

    def invoke(self, arg, from_tty):
        self.dont_repeat()
        table = last_table(self.history, 'dump-resources-blame')
        words = arg.split()
        usage = 'dump-resources-blame: usage: dump-resources-blame SLOT [N], SLOT from 0 to %d, N from 1' % (SLOTS - 1)
        if not 1 <= len(words) <= 2 or not all(re.fullmatch(r'\d{1,6}', w) for w in words) or \
                int(words[0]) >= SLOTS or (len(words) == 2 and int(words[1]) < 1):
            raise gdb.GdbError('%s, not %s' % (usage, tool.shown(arg.strip().encode('utf-8', 'backslashreplace'))))
        slot, back = int(words[0]), int(words[1]) if len(words) == 2 else 1
        gdb.write(blame.text(self.program, self.reports, table, self.history.last, slot, back, self.watch))


def last_table(history, command):
    """The history of the table that dump-resources reported last, or one
    gdb error of command's that says there is none."""
    if history.last is None:
        raise gdb.GdbError('%s: no table reported yet in this session: dump-resources EXPR reports one' % command)
    return history.tables[history.last]


def slots_given(arg, command, usage, most=SLOTS):
    """The slot numbers that arg gives, at most most of them, in order,
    or one gdb error of command's that gives its usage."""
    words = arg.split()
    if len(words) > most or not all(re.fullmatch(r'\d+', w) and int(w) < SLOTS for w in words):
        raise gdb.GdbError('%s: usage: %s %s from 0 to %d, not %s' % (command, command, usage, SLOTS - 1,
                                                                   tool.shown(arg.strip().encode('utf-8',
                                                                                                 'backslashreplace'))))
    return sorted(set(map(int, words)))


def register(here):
    """Makes the parameters and the commands, once; here is the folder
    where the default tool is looked for first. Returns the
    dump-resources-program parameter and the session's History."""
    program = DumpResourcesProgram(here)
    history = History()
    reports = Reports(DumpResourcesCompare(), DumpResourcesRecord(), history, Targets())
    live = Live(program, reports)
    # First to hear of a stop: its stop prints the frame where gdb would.
    watch = Watch(program, reports)
    DumpResourcesLive(live)
    DumpResourcesAtStop(DumpResources(program, reports, live))
    DumpResourcesHistory(history)
    DumpResourcesTimeline(history)
    DumpResourcesWatch(history, live, watch)
    DumpResourcesBlame(program, history, reports, watch)
    return program, history
