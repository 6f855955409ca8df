"""dump-resources-blame: on a target that gdb runs backwards
(backwards.py), the last write that changed a slot's report lines, found
by running back to it with a watchpoint on the slot, writes that change
no line passed over; who wrote it (writer.py), the slot's lines before and
after, how many reports ago; then back to the place in the record where
it began.

A change is the writer's whole: the slot's lines before it are those as
the function that wrote it was called (reverse-finish), or, in a function
with no caller (main, a task's entry), as the statement that wrote it
began, as the watch tells a change."""

import re

import gdb

from . import tool
from .backwards import FULL, QEMU, execute, unseen
from .report import SLOT_BYTES, TABLE_BYTES, slot_lines
from .writer import Writer, function_range

CANNOT = ('gdb cannot run this target backwards: record a process with "record full" from before the change, or '
          "run a board under qemu's record and replay (-icount shift=N,rr=record, then rr=replay)")


class Found:
    def __init__(self, writer, before, after, place):
        self.writer, self.before, self.after, self.place = writer, before, after, place


class SlotWatchpoint(gdb.Breakpoint):
    """A watchpoint on the slot that, run backwards under record full,
    stops before a write only when the write changed the slot's lines:
    at each, the tool reports the table as it was before it."""

    def __init__(self, blame, address):
        super().__init__('*(unsigned char (*)[%d])0x%x' % (SLOT_BYTES, address), gdb.BP_WATCHPOINT, gdb.WP_WRITE,
                         internal=True)
        self.silent = True
        self.blame = blame
        self.hit = False
        self.error = None

    def stop(self):
        if self.blame.kind != FULL:
            return True
        try:
            changed = self.blame.lines() != self.blame.current
        except (gdb.error, gdb.GdbError) as e:
            self.error = str(e)
            return True
        self.hit = changed
        return changed


class Blame:
    """One blame of a slot of the table at address."""

    def __init__(self, program, targets, reports, address, slot):
        self.program, self.targets, self.reports = program, targets, reports
        self.address, self.slot = address, slot
        self.kind = targets.kind()
        self.current = None  # the slot's lines after the change looked for
        self.changes_found = 0

    def lines(self):
        data = bytes(gdb.selected_inferior().read_memory(self.address, TABLE_BYTES))
        return slot_lines(tool.run(self.program.path(), data)).get(self.slot, '')

    def run(self, changes, home):
        """The changes-th change back, from home, the target's place: a
        Found, or the place where the record starts when it is older than
        that."""
        self.current = self.lines()
        fence = self.targets.start_pc(self.kind, home)
        if fence is not None:
            fence = gdb.Breakpoint('*0x%x' % fence, internal=True)
            fence.silent = True
        watchpoint = SlotWatchpoint(self, self.address + self.slot * SLOT_BYTES)
        try:
            found = None
            for _ in range(changes):
                found = self.back(watchpoint)
                if not isinstance(found, Found):
                    return found
                self.changes_found += 1
                self.current = found.before
            return found
        finally:
            watchpoint.delete()
            if fence is not None:
                fence.delete()

    def back(self, watchpoint):
        """Runs back to before the last write that changed the slot's lines
        from self.current, and on to where its writer began."""
        start = self.targets.start(self.kind)
        while True:
            watchpoint.hit, watchpoint.enabled = False, True
            execute('reverse-continue')
            if watchpoint.error:
                raise gdb.GdbError('dump-resources-blame: %s' % watchpoint.error.split(': ', 1)[-1])
            place = self.targets.place(self.kind)
            if place is None or place <= start:
                return start
            if self.kind == QEMU:
                # Stopped after the write: one step back shows the slot before it.
                execute('reverse-stepi')
                place = self.targets.place(self.kind)
                if self.lines() == self.current:
                    continue
            elif not watchpoint.hit:
                continue  # one of the user's breakpoints, run back over
            break
        watchpoint.enabled = False
        writer = Writer(gdb.newest_frame(), past_store=False)
        self.to_writers_start(writer)
        return Found(writer, self.lines(), self.current, place)

    def to_writers_start(self, writer):
        """Back to where the writer began: its function's entry, or, in a
        function with no caller, its statement's start."""
        frame = writer.frame
        if frame.older() is not None:
            start = (function_range(frame) or (frame.pc(),))[0]
        else:
            start = statement_start(frame.pc() - (0 if frame == gdb.newest_frame() else 1))
        if start == gdb.newest_frame().pc():
            return
        breakpoint = gdb.Breakpoint('*0x%x' % start, internal=True)
        breakpoint.silent = True
        try:
            # The user's breakpoints on the way are run back over.
            first = self.targets.start(self.kind)
            while gdb.newest_frame().pc() != start and self.targets.place(self.kind) > first:
                execute('reverse-continue')
        finally:
            breakpoint.delete()


def statement_start(pc):
    """The first address of the statement at pc: of the line-table
    entries of its line that run up to it, the first."""
    sal = gdb.find_pc_line(pc)
    while sal.symtab is not None and sal.pc > 0:
        before = gdb.find_pc_line(sal.pc - 1)
        if before.symtab is None or before.line != sal.line or before.pc >= sal.pc:
            break
        sal = before
    return sal.pc if sal.symtab is not None else pc


def older(kind, targets, slot, back, changed):
    """The line that says that the change is older than the record."""
    if kind == QEMU:
        where = "qemu's replay log began"
        keep = 'record from before it'
    else:
        said = execute('info record')
        full = re.search(r'Log contains (\d+) instructions.*\nMax logged instructions is (\d+)', said)
        where = 'the record began, at instruction %d' % targets.start(kind)
        keep = 'record from before it' if not full or full.group(1) != full.group(2) else \
            'record full keeps its last %s instructions: set record full insn-number-max higher' % full.group(2)
    if changed == 0:
        return 'dump-resources-blame: slot %d has not changed since %s: its last change is older than the record; %s' \
            % (slot, where, keep)
    return 'dump-resources-blame: slot %d changed %d %s since %s, not %d: the change %d back is older than the ' \
        'record; %s' % (slot, changed, 'time' if changed == 1 else 'times', where, back, back, keep)


def text(program, reports, table, address, slot, back, watch):
    """What dump-resources-blame SLOT N prints: the slot's change back
    changes back, after which the target is where it was; or one gdb
    error."""
    targets = reports.targets
    kind = targets.kind()
    if kind is None:
        raise gdb.GdbError('dump-resources-blame: ' + CANNOT)
    home = targets.place(kind)
    level = gdb.selected_frame().level()
    reports.busy = 'dump-resources-blame'
    paused = watch.pause()
    blame = Blame(program, targets, reports, address, slot)
    try:
        # The stops on the way are the blame's, not the user's: gdb's lines
        # of them would tell of places that the target is not at; and the
        # user's breakpoints are not hit, their counts and commands theirs.
        with unseen():
            enabled = [b for b in gdb.breakpoints() if b.enabled]
            for b in enabled:
                b.enabled = False
            try:
                found = blame.run(back, home)
            finally:
                try:
                    targets.go(kind, home)
                finally:
                    for b in enabled:
                        if b.is_valid():
                            b.enabled = True
        frame = gdb.newest_frame()
        while frame is not None and frame.level() < level:
            frame = frame.older()
        (frame or gdb.newest_frame()).select()
    finally:
        reports.busy = None
        watch.resume(paused)
    if not isinstance(found, Found):
        raise gdb.GdbError(older(kind, targets, slot, back, blame.changes_found))
    head = 'Slot %d last changed' % slot if back == 1 else "Slot %d's change %d back came" % (slot, back)
    return '%s %s: written by %s.\nBefore:\n%sAfter:\n%sBack at %s, where the blame began.\n' % (
        head, table.when(found.place), found.writer.text(with_thread=True), found.before, found.after,
        targets.described(kind, home))
