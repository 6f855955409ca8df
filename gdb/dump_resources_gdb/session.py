"""What a report of a table does in the session, however it was taken, at
a stop or read while the target ran: it goes into the table's history, a
line says what changed since the last report of the table, and it goes
into the recording when recording. One path, for every way a report is
taken."""

import gdb

from .console import write_at_stop
from .history import changes, changes_while_running
from .report import slot_lines


class Reports:
    """The session's history of each table, and where the parameters say
    what a report does beside it."""

    def __init__(self, compare, record, history, targets):
        self.compare, self.record, self.history, self.targets = compare, record, history, targets
        # What runs the target itself, when something does (the blame):
        # its stops are none of the user's, and take no report.
        self.busy = None
        # The target's resumes, counted, and the count at each table's
        # last report at a stop: two reports between the same resumes
        # are at the same stop.
        self.resumes = 0
        self.at_stop = {}
        gdb.events.cont.connect(self.resumed)

    def resumed(self, _):
        self.resumes += 1

    def taken(self, address, arg, data, report, running=False, once_a_stop=False):
        """The report of the table at address that arg named, its bytes
        data, read while the target ran when running: kept, and the lines
        after it written; or one gdb error after them, when the recording
        cannot be written. With once_a_stop, a report of a table that was
        reported at this stop already is not kept again. Returns whether
        it was kept."""
        if not running:
            if once_a_stop and self.at_stop.get(address) == self.resumes:
                return False
            self.at_stop[address] = self.resumes
        # At a stop, not in a command: where the stop's lines go.
        write = write_at_stop if once_a_stop else gdb.write
        changed = self.history.add(address, slot_lines(report), running,
                                   None if running else self.targets.place())
        if running:
            gdb.write(changes_while_running(changed) if self.compare.value
                      else 'Read while running: the table at 0x%x changed.\n' % address)
        elif changed is not None and self.compare.value:
            write(changes(changed))
        if self.record.recording:
            write(self.record.recording.record(address, arg, data) or '')
        return True
