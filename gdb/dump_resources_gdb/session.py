"""What a report of a table does in the session, however it was taken, at
a stop or read while the target ran: it goes into the table's history, a
line says what changed since the last report of the table, and it goes
into the recording when recording. One path, for every way a report is
taken."""

import gdb

from .history import changes, changes_while_running
from .report import slot_lines


class Reports:
    """The session's history of each table, and where the parameters say
    what a report does beside it."""

    def __init__(self, compare, record, history):
        self.compare, self.record, self.history = compare, record, history

    def taken(self, address, arg, data, report, running=False):
        """The report of the table at address that arg named, its bytes
        data, read while the target ran when running: kept, and the lines
        after it written; or one gdb error after them, when the recording
        cannot be written."""
        changed = self.history.add(address, slot_lines(report), running)
        if running:
            gdb.write(changes_while_running(changed) if self.compare.value
                      else 'Read while running: the table at 0x%x changed.\n' % address)
        elif changed is not None and self.compare.value:
            gdb.write(changes(changed))
        if self.record.recording:
            gdb.write(self.record.recording.record(address, arg, data) or '')
