"""The table read while the target runs: every PERIOD milliseconds a timer
thread asks gdb's own thread, through gdb.post_event, to read the table
that dump-resources reported last, at its address, as gdb reads it at a
stop. Reads never overlap: the next is asked for only once the last has
run. A table whose bytes differ from the last one taken is read again at
once, and taken only when the two reads agree, so that a table that the
target is writing is not taken half-written (reads.py).

gdb (13 at least) crashes as it exits when an event posted to it has not
run yet: the event is freed after Python has been shut down. So no event
is posted once gdb has begun to exit, and where one is still waiting then,
gdb leaves, its work done, before it would free it (leave_at_exit)."""

import atexit
import ctypes
import os
import signal
import threading
import time

import gdb

from . import tool
from .reads import settled
from .report import TABLE_BYTES, slot_lines


class WatchedTable:
    """The table that dump-resources reported last: where it is, how it
    was named, its bytes as last taken and their report."""

    def __init__(self, address, arg, data, report):
        self.address, self.arg, self.data, self.report = address, arg, data, report


class Live:
    """The live reads of the table that dump-resources reported last."""

    def __init__(self, program, reports):
        self.program, self.reports = program, reports
        self.table = None
        self.period = None  # milliseconds, or None when off
        self.generation = 0  # one a setting: a timer of another stops
        self.failure_said = False  # that the table cannot be read, since a read last worked
        self.worked = False  # whether a read has worked since the period was set
        # Whether an event is posted and has not run, and whether gdb
        # exits; the timer's posting and gdb's exit are told apart by it.
        self.lock = threading.Lock()
        self.posted = False
        self.exiting = False
        if hasattr(gdb.events, 'gdb_exiting'):
            gdb.events.gdb_exiting.connect(self.gdb_exits)
        # A read that fails is said once each time the target is set
        # running, as the view in VS Code says it.
        gdb.events.cont.connect(self.target_runs)

    def reported(self, address, arg, data, report):
        """dump-resources reported the table at address."""
        self.table = WatchedTable(address, arg, data, report)

    def set_period(self, period):
        """Reads every period milliseconds from now on; None stops."""
        self.period = period
        self.generation += 1
        self.failure_said = self.worked = False
        if period is not None:
            threading.Thread(target=self.timer, args=(self.generation, period), daemon=True).start()

    def timer(self, generation, period):
        # Signals are gdb's thread's: a SIGCHLD taken here instead would
        # leave gdb waiting for it, as it does when it kills a running
        # process. gdb's own threads block them too.
        if hasattr(signal, 'pthread_sigmask'):
            signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())
        while True:
            time.sleep(period / 1000)
            done = threading.Event()
            with self.lock:
                if generation != self.generation or self.exiting:
                    return
                self.posted = True
                gdb.post_event(lambda: self.tick(done))
            done.wait()

    def target_runs(self, _):
        self.failure_said = False

    def gdb_exits(self, event):
        """gdb begins to exit: nothing more is posted, and one event posted
        that cannot run now ends gdb before it can crash on it."""
        with self.lock:
            self.exiting = True
            waiting = self.posted
        if waiting:
            status = getattr(event, 'exit_code', None)
            atexit.register(leave_at_exit, 0 if status is None else status)

    def tick(self, done):
        with self.lock:
            self.posted = False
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
            def read():
                return bytes(inferior.read_memory(table.address, TABLE_BYTES))
            first = read()
            self.worked, self.failure_said = True, False
            data = settled(read, table.data, first)
            if data is not None:
                self.take(table, data)
        except gdb.error as e:
            if self.failure_said:
                return
            self.failure_said = True
            why = (str(e).splitlines() or ['no reason given'])[0]
            if not self.worked:
                raise gdb.GdbError('dump-resources: gdb cannot read the table at 0x%x while the target runs (%s): '
                                   'it is reported at stops only' % (table.address, why))
            # It could until now: the memory or the connection is gone.
            last = self.reports.history.tables[table.address].labels[-1]
            raise gdb.GdbError('dump-resources: the table at 0x%x can no longer be read while the target runs (%s); '
                               'its last report is %s' % (table.address, why, last))

    def take(self, table, data):
        """A table read twice alike: taken as a report (session.py) when
        its report differs from the last one."""
        report = tool.run(self.program.path(), data)
        table.data = data
        # Changed as the history tells a change: by the slots' lines.
        if not self.reports.history.tables[table.address].changed(slot_lines(report)):
            return
        table.report = report
        self.reports.taken(table.address, table.arg, data, report, running=True)


def leave_at_exit(status):
    """Ends gdb with status as Python shuts down, the last of gdb's own
    work at its exit (the inferiors killed or detached and the history
    saved before), what it buffered written out first."""
    try:
        ctypes.CDLL(None).fflush(None)
    except (OSError, AttributeError, TypeError):
        pass  # no C library to name: Windows's gdb
    os._exit(status)
