"""A recording: a folder of plain dumps, 0001.dump, 0002.dump and so on,
one for each report, which the tool and the page read as any other dump."""

import os
import re

import gdb

from .tool import shown

DUMP_NAME = re.compile(r'(\d+)\.dump')


def next_dump_number(folder):
    """The number after the highest of the dumps NNNN.dump in folder."""
    numbers = [int(m.group(1)) for m in map(DUMP_NAME.fullmatch, os.listdir(folder)) if m]
    return max(numbers, default=0) + 1


class Recording:
    """The folder that reports are recorded into, and what was written
    there since it was named."""

    def __init__(self, folder):
        self.folder = folder
        self.written = 0
        self.next = None  # the number of the next dump, once the folder is read

    def record(self, table):
        """Writes table's bytes into the folder as its next dump, never
        over a file, or raises one gdb error that says why it cannot."""
        folder = os.path.expanduser(self.folder)
        try:
            os.makedirs(folder, exist_ok=True)
            while True:
                if self.next is None:
                    self.next = next_dump_number(folder)
                path = os.path.join(folder, '%04d.dump' % self.next)
                try:
                    f = open(path, 'xb')
                except FileExistsError:
                    self.next = None  # written meanwhile by another: read the folder again
                    continue
                break
            try:
                with f:
                    f.write(table)
            except OSError:
                os.unlink(path)
                raise
        except OSError as e:
            raise gdb.GdbError('dump-resources: cannot record the table in %s: %s'
                               % (shown(os.fsencode(folder)), e.strerror or e))
        self.next += 1
        self.written += 1
