#!/usr/bin/python3
"""Between gdb and gdbserver, a remote target that writes its table torn
while gdb reads it, for tests/gdb_live.py:

    (gdb) target remote | tests/remote_tear.py CONTROL SAID gdbserver - PROGRAM ARGS...

It runs gdbserver with the rest of its arguments, and relays gdb's remote
protocol between gdb (its standard input and output) and gdbserver,
unchanged. A line "ADDRESS FILE" in the FIFO CONTROL asks for a torn
write of FILE's 1824 bytes into the program's memory at ADDRESS
(hexadecimal), which gdb's next read there sees half-written: its first
half is written as gdb asks for that read, which gdbserver then answers,
and its second half once the answer comes, before gdb has it. Then SAID
gets the line "read torn". gdb asks for one thing at a time, so no read
of before is answered once the first half is in.
The program's memory is written through /proc/PID/mem, which a process's
ancestor may write, as ptrace lets it.
"""

import os
import re
import subprocess
import sys
import threading

TABLE_BYTES = 1824
# A read of memory: m or x, its address and length, in hexadecimal.
READ = re.compile(rb'[mx]([0-9a-fA-F]+),([0-9a-fA-F]+)')


def packets(fd):
    """The stream on fd, as it comes, in pieces: each a packet ($ or %,
    through its checksum) or a run of bytes between packets (acks, an
    interrupt)."""
    pending = b''
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            if pending:
                yield pending
            return
        pending += chunk
        while pending:
            start = min((i for i in (pending.find(b'$'), pending.find(b'%')) if i >= 0), default=-1)
            if start != 0:
                cut = len(pending) if start < 0 else start
                yield pending[:cut]
                pending = pending[cut:]
                continue
            end = pending.find(b'#')
            if end < 0 or len(pending) < end + 3:
                break
            yield pending[:end + 3]
            pending = pending[end + 3:]


class Tear:
    """The torn write asked for, and where it stands."""

    def __init__(self, server, said):
        self.server, self.said = server, said
        self.lock = threading.Lock()
        self.address = self.table = None  # where to write, and what, once asked for
        self.rest = None  # the second half, once the first is written
        self.answer_held = False  # gdb's read of the half-written table is answered next

    def memory(self, address, data):
        children = open('/proc/%d/task/%d/children' % (self.server.pid, self.server.pid)).read().split()
        with open('/proc/%s/mem' % children[0], 'r+b', buffering=0) as mem:
            mem.seek(address)
            mem.write(data)

    def ask(self, line):
        address, path = line.split(None, 1)
        with open(path.strip(), 'rb') as f:
            table = f.read(TABLE_BYTES)
        with self.lock:
            self.address, self.table = int(address, 16), table

    def read_asked(self, packet):
        """gdb asks for packet: at the next read of the table asked for,
        its first half is written, and the answer waits for the second."""
        found = READ.fullmatch(packet[1:packet.find(b'#')])
        with self.lock:
            if self.table is not None and found and int(found.group(1), 16) == self.address:
                self.memory(self.address, self.table[:TABLE_BYTES // 2])
                self.rest, self.table, self.answer_held = self.table[TABLE_BYTES // 2:], None, True

    def answered(self, packet):
        """gdbserver answers: the table's second half is written before
        gdb has the answer to its read of the first."""
        with self.lock:
            if not self.answer_held or not packet.startswith(b'$'):
                return
            self.memory(self.address + TABLE_BYTES // 2, self.rest)
            self.rest, self.answer_held = None, False
        with open(self.said, 'a') as f:
            f.write('read torn\n')


def relay(source, sink, seen):
    for piece in packets(source):
        seen(piece)
        os.write(sink, piece)
    os.close(sink)


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__.split('\n\n')[1])
    control, said, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    tear = Tear(server, said)

    def asked():
        while True:
            with open(control) as f:
                for line in f:
                    if line.strip():
                        tear.ask(line)

    threading.Thread(target=asked, daemon=True).start()
    to_gdb = threading.Thread(target=relay, args=(server.stdout.fileno(), 1, tear.answered))
    to_gdb.start()
    relay(0, server.stdin.fileno(), lambda piece: piece.startswith(b'$') and tear.read_asked(piece))
    to_gdb.join()
    sys.exit(server.wait())


if __name__ == '__main__':
    main()
