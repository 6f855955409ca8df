"""A recording: a folder of plain dumps, 0001.dump, 0002.dump and so on
(names.py), one for each report, which the tool and the page read as any
other dump. In a session a recording holds one table, the first recorded into it; the
dumps that the folder held before are told when it is set, as a later
session cannot know whose table they hold."""

import os
import tempfile

import gdb

from .names import dump_name, dump_numbers, dumps_named
from .tool import shown


class Recording:
    """The folder that reports are recorded into, what it held when it
    was named, the table it records, and what was written there since."""

    def __init__(self, folder):
        """Makes the folder if it is missing, and tries a file in it; raises
        one gdb error that says why it cannot be recorded into."""
        self.folder = folder
        path = os.path.expanduser(folder)
        try:
            if os.path.lexists(path) and not os.path.isdir(path):
                raise NotADirectoryError(0, 'it is not a folder')
            os.makedirs(path, exist_ok=True)
            fd, probe = tempfile.mkstemp(dir=path, prefix='.dump-resources.')
            os.close(fd)
            os.unlink(probe)
            self.held = dump_numbers(os.listdir(path))
        except OSError as e:
            raise gdb.GdbError('dump-resources: cannot record in %s: %s' % (self.name(), e.strerror or e))
        self.start = self.next = max(self.held, default=0) + 1
        self.written = 0
        self.table = None  # the address of the table it records, and how it was first named

    def name(self):
        return shown(os.fsencode(self.folder))

    def goes_on(self):
        return '%s %s' % ('go on from' if self.held else 'start at', dump_name(self.start))

    def announced(self):
        """What the folder held when it was named, and where this session's
        dumps go."""
        return '%s holds %s; this session\'s reports %s' % (self.name(), dumps_named(self.held), self.goes_on())

    def recorded_table(self):
        if self.table is None:
            return 'the first table reported'
        return 'the table at 0x%x (%s)' % self.table

    def description(self):
        """What show dump-resources-record says."""
        return ('dump-resources records each report of %s in %s, which held %s when it was set: this '
                'session\'s reports %s; %d %s written since' % (
                    self.recorded_table(), self.name(), dumps_named(self.held), self.goes_on(), self.written,
                    'dump' if self.written == 1 else 'dumps'))

    def record(self, address, arg, table):
        """Writes table's bytes, the table at address that arg named, into
        the folder as its next dump, never over a file, when it is the
        table that the recording holds (the first recorded, else), making
        the folder again if it is gone; returns None, the line that says
        why it did not, or the line that says that the folder was made
        again; or raises one gdb error that says why it cannot."""
        if self.table is not None and self.table[0] != address:
            return 'Not recorded: %s records the reports of %s in this session.\n' % (self.name(),
                                                                                      self.recorded_table())
        folder = os.path.expanduser(self.folder)
        said = None
        try:
            if not os.path.isdir(folder):
                said = ('The recording\'s folder %s was gone: it is made anew, and its numbering goes on from %s.\n'
                        % (self.name(), dump_name(self.next)))
            os.makedirs(folder, exist_ok=True)
            while True:
                path = os.path.join(folder, dump_name(self.next))
                try:
                    f = open(path, 'xb')
                except FileExistsError:
                    # Written meanwhile by another: after the highest.
                    self.next = max(dump_numbers(os.listdir(folder)), default=0) + 1
                    continue
                break
            try:
                with f:
                    f.write(table)
            except OSError:
                os.unlink(path)
                raise
        except OSError as e:
            raise gdb.GdbError('dump-resources: cannot record the table in %s: %s' % (self.name(), e.strerror or e))
        self.table = self.table or (address, shown(arg.encode('utf-8', 'backslashreplace')))
        self.next += 1
        self.written += 1
        return said
