"""The table read while the target runs: every PERIOD milliseconds a timer
thread asks gdb's own thread, through gdb.post_event, to read the table
that dump-resources reported last, at its address, as gdb reads it at a
stop. Reads never overlap: the next is asked for only once the last has
run. A table whose bytes differ from the last one taken is read again at
once, and taken only when the two reads agree, so that a table that the
target is writing is not taken half-written."""

import threading
import time

import gdb

from . import tool
from .history import changes_while_running, slot_lines

# How often a table that changes at every read is read again before the
# next period.
TRIES = 8


class Table:
    """The table that dump-resources reported last: where it is, how it
    was named, its bytes as last taken and their report."""

    def __init__(self, address, arg, data, report):
        self.address, self.arg, self.data, self.report = address, arg, data, report


class Live:
    """The live reads of the table that dump-resources reported last."""

    def __init__(self, program, compare, record, history):
        self.program, self.compare, self.record, self.history = program, compare, record, history
        self.table = None
        self.period = None  # milliseconds, or None when off
        self.generation = 0  # one a setting: a timer of another stops
        self.said = False  # that gdb cannot read the running target

    def reported(self, address, arg, data, report):
        """dump-resources reported the table at address."""
        self.table = Table(address, arg, data, report)

    def set_period(self, period):
        """Reads every period milliseconds from now on; None stops."""
        self.period = period
        self.generation += 1
        self.said = False
        if period is not None:
            threading.Thread(target=self.timer, args=(self.generation, period), daemon=True).start()

    def timer(self, generation, period):
        while True:
            time.sleep(period / 1000)
            if generation != self.generation:
                return
            done = threading.Event()
            gdb.post_event(lambda: self.tick(done))
            done.wait()

    def tick(self, done):
        try:
            self.read()
        except gdb.GdbError as e:
            gdb.write('%s\n' % e)
        finally:
            done.set()

    def read(self):
        """One read, on gdb's thread: when a thread of the inferior runs."""
        table = self.table
        try:
            if table is None or gdb.selected_thread() is None:
                return
            inferior = gdb.selected_inferior()
            if not any(thread.is_running() for thread in inferior.threads()):
                return
            data = bytes(inferior.read_memory(table.address, tool.TABLE_BYTES))
            for _ in range(TRIES):
                if data == table.data:
                    return
                again = bytes(inferior.read_memory(table.address, tool.TABLE_BYTES))
                if again == data:
                    self.take(table, data)
                    return
                data = again
        except gdb.error as e:
            if not self.said:
                self.said = True
                why = (str(e).splitlines() or ['no reason given'])[0]
                raise gdb.GdbError('dump-resources: gdb cannot read the table at 0x%x while the target runs (%s): '
                                   'it is reported at stops only' % (table.address, why))

    def take(self, table, data):
        """A table read twice alike: told, kept in the history and
        recorded when its report differs from the last one."""
        report = tool.run(self.program.path(), data)
        table.data = data
        if report == table.report:
            return
        table.report = report
        changed = self.history.add(table.address, slot_lines(report), running=True)
        if self.compare.value:
            gdb.write(changes_while_running(changed))
        else:
            gdb.write('Read while running: the table at 0x%x changed.\n' % table.address)
        if self.record.recording:
            gdb.write(self.record.recording.record(table.address, table.arg, data) or '')
