"""The watch of slots of the table that dump-resources reported last: the
target stops once for each change of a watched slot's report lines, never
in the middle of one, and the stop names the code that made it.

A change is whole once the code that made it has finished: when the
function that wrote the slot (writer.py) returns to its caller; or, where
that function has no caller with debug info (main, a task's entry, which
do not return), when the statement that wrote it is done. A path copied
byte by byte, or a slot written by memcpy, is one change. A write that
leaves the slot's lines as they were is none.

How: one software watchpoint, on the convenience function
$_dump_resources_changes(), whose value is the number of changes shown so
far. gdb then runs the target an instruction at a time, and evaluates the
function after each: it reads the watched slots, notes the writer at the
first store into one, and once the writer has finished has the tool
report the table; when a slot's lines changed, its value goes up by one,
and gdb stops there. A breakpoint on the writer's return would need
setting as the store is seen, in a breakpoint's stop method, which gdb
does not allow; the function needs none."""

import re

import gdb

from . import tool
from .report import SLOT_BYTES, SLOTS, TABLE_BYTES, slot_lines
from .history import slots_named
from .console import console_at_top, write_at_stop
from .writer import Writer, function_range

FUNCTION = '_dump_resources_changes'


class Pending:
    """A slot that a writer has begun to change, and how its end is
    known."""

    def __init__(self, before):
        self.before = before  # the slot's lines when the writer began
        self.writer = Writer(gdb.newest_frame(), past_store=True)
        frame = self.writer.frame
        self.range = function_range(frame) or (frame.pc(), frame.pc() + 1)
        caller = frame.older()
        # Returned once the stack is back where the caller had it, outside
        # the function (a leaf may not move the stack at all).
        self.caller_sp = int(caller.read_register('sp')) if caller is not None else None
        self.sp = int(frame.read_register('sp'))

    def wrote_again(self):
        """The writer wrote the slot again: the change is named by its
        last write, as the blame names it."""
        self.writer = Writer(gdb.newest_frame(), past_store=True)

    def finished(self):
        """Whether the writer has finished, at the current instruction of
        its thread."""
        thread = gdb.selected_thread()
        if thread is None or thread.num != self.writer.thread:
            return False
        frame = gdb.newest_frame()
        pc, sp = frame.pc(), int(frame.read_register('sp'))
        inside = self.range[0] <= pc < self.range[1]
        if self.caller_sp is not None:
            return sp > self.caller_sp or (sp == self.caller_sp and not inside)
        return inside and sp >= self.sp and gdb.find_pc_line(pc).line != self.writer.line


class Change:
    def __init__(self, slot, writer, before, after):
        self.slot, self.writer, self.before, self.after = slot, writer, before, after

    def text(self):
        return 'Slot %d changed, written by %s.\nBefore:\n%sAfter:\n%s' % (self.slot, self.writer.text(), self.before,
                                                                            self.after)


class Watch:
    """What is watched, and the changes seen; the function's body."""

    def __init__(self, program, reports):
        self.program, self.reports = program, reports
        self.watchpoint = None
        self.slots = []
        self.address = self.arg = None
        self.seen = b''  # the watched slots' bytes, as last read
        self.settled = {}  # each watched slot's lines, as last shown
        self.settled_data = b''  # the table's bytes that they are of
        self.pending = {}  # slot -> Pending
        self.count = 0
        self.to_show = None  # (the changes, the table's bytes, its report), or an error
        Changes(self)
        gdb.events.stop.connect(self.stopped)
        gdb.events.exited.connect(self.exited)

    def span(self):
        return self.slots[0] * SLOT_BYTES, (self.slots[-1] + 1) * SLOT_BYTES

    def read(self, start, length):
        return bytes(gdb.selected_inferior().read_memory(self.address + start, length))

    def settle(self):
        """The slots' lines as the table stands now, as the tool reports
        it."""
        data = self.read(0, TABLE_BYTES)
        if data != self.settled_data:
            lines = slot_lines(tool.run(self.program.path(), data))
            self.settled = {slot: lines.get(slot, '') for slot in self.slots}
            self.settled_data = data
        start, end = self.span()
        self.seen = data[start:end]

    def start(self, address, arg, slots):
        """Watches slots of the table at address, named arg; returns the
        line that says what is watched and how, or raises one gdb
        error."""
        self.off()
        self.address, self.arg, self.slots = address, arg, slots
        try:
            self.settle()
        except gdb.error as e:
            self.slots = []
            raise gdb.GdbError('dump-resources-watch: cannot read the table at 0x%x: %s'
                               % (address, (str(e).splitlines() or ['no reason given'])[0]))
        except gdb.GdbError as e:
            self.slots = []
            raise gdb.GdbError('dump-resources-watch: %s' % str(e).split(': ', 1)[-1])
        self.watchpoint = gdb.Breakpoint('$%s()' % FUNCTION, gdb.BP_WATCHPOINT, gdb.WP_WRITE, internal=True)
        # At gdb's console its stop prints the frame, not the watchpoint
        # and its values; over gdb/MI a silent stop would come without its
        # reason and frame, so there gdb prints it as any watchpoint's.
        self.watchpoint.silent = console_at_top()
        return self.description() + '\n'

    def watched(self):
        return 'all 24 slots' if len(self.slots) == SLOTS else slots_named(self.slots)

    def description(self):
        if not self.slots:
            return 'dump-resources-watch watches no slot.'
        return ('Watching %s of the table at 0x%x for changes of their lines, with a software watchpoint: gdb runs the '
                'target an instruction at a time while it watches, far slower than it runs.' % (self.watched(),
                                                                                              self.address))

    def off(self, why=None):
        """Watches nothing, leaving nothing set; returns what that ended,
        told as why says it was ended."""
        said = None
        if self.slots:
            said = '%s: %s %s no longer watched.\n' % (why, self.watched(), 'are' if len(self.slots) > 1 else 'is') \
                if why else 'No longer watching %s.\n' % self.watched()
        if self.watchpoint is not None and self.watchpoint.is_valid():
            self.watchpoint.delete()
        self.watchpoint = None
        self.slots, self.pending, self.to_show = [], {}, None
        return said or 'dump-resources-watch watches no slot.\n'

    def pause(self):
        """Stops watching for a while, as the blame runs the target back;
        returns what resume() takes."""
        if self.watchpoint is None or not self.watchpoint.enabled:
            return False
        self.watchpoint.enabled = False
        return True

    def resume(self, paused):
        if paused and self.watchpoint is not None and self.watchpoint.is_valid():
            self.watchpoint.enabled = True

    def changes(self):
        """The function's value, after an instruction of the target's."""
        if not self.slots or self.to_show is not None:
            return self.count
        try:
            start, end = self.span()
            data = self.read(start, end - start)
            if data != self.seen:
                for slot in self.slots:
                    at = (slot - self.slots[0]) * SLOT_BYTES
                    if data[at:at + SLOT_BYTES] == self.seen[at:at + SLOT_BYTES]:
                        continue
                    if slot in self.pending:
                        self.pending[slot].wrote_again()
                    else:
                        self.pending[slot] = Pending(self.settled[slot])
                self.seen = data
            done = [slot for slot, pending in self.pending.items() if pending.finished()]
            if not done:
                return self.count
            table = self.read(0, TABLE_BYTES)
            report = tool.run(self.program.path(), table)
        except gdb.GdbError as e:
            self.to_show = str(e)
            self.count += 1
            return self.count
        except gdb.error:
            return self.count  # the memory cannot be read now: the next instruction may
        lines = slot_lines(report)
        changes = []
        for slot in sorted(done):
            pending = self.pending.pop(slot)
            after = lines.get(slot, '')
            if after != pending.before:
                changes.append(Change(slot, pending.writer, pending.before, after))
            self.settled[slot] = after
        self.settled_data = table
        if changes:
            self.to_show = (changes, table, report)
            self.count += 1
        return self.count

    def stopped(self, event):
        """A stop: the changes that stopped it shown, and the table taken
        as a report, once a stop; at any stop, the bytes that the watch
        compares with read anew, as a write of the debugger's is none of
        the target's."""
        if not self.slots or self.reports.busy:
            return
        shown, self.to_show = self.to_show, None
        if isinstance(event, gdb.BreakpointEvent) and self.watchpoint in event.breakpoints and shown is not None:
            said = ''
            if self.watchpoint.silent:
                said = re.sub(r'^#0\s+', '', gdb.execute('frame', to_string=True))
            if isinstance(shown, str):
                write_at_stop(said + shown + '\n')
            else:
                changes, table, report = shown
                write_at_stop(said + ''.join(change.text() for change in changes))
                try:
                    self.reports.taken(self.address, self.arg, table, report, once_a_stop=True)
                except gdb.GdbError as e:
                    write_at_stop('%s\n' % e)
        try:
            if self.pending:
                start, end = self.span()
                self.seen = self.read(start, end - start)
            else:
                self.settle()
        except (gdb.error, gdb.GdbError):
            pass

    def exited(self, _):
        if self.slots:
            write_at_stop(self.off('dump-resources-watch: the program exited'))


class Changes(gdb.Function):
    """The number of changes of the slots that dump-resources-watch watches
    that it has shown: the value of its software watchpoint."""

    def __init__(self, watch):
        super().__init__(FUNCTION)
        self.watch = watch

    def invoke(self):
        return self.watch.changes()
