"""The targets that gdb runs backwards, and a place in their record: gdb's
own record full, whose place is an instruction's number, and a board
under qemu's record and replay, whose place is its count of instructions
run. A report taken at a stop keeps its place, so that the blame can say
how many reports ago a change came; the blame goes back to a place when
it is done.

What qemu's replay does, over its gdb stub: a reverse run that reaches a
watched write stops with SIGTRAP, not as a hit of the watchpoint, with the
state after the write (one reverse step shows it before); reaching the
start of its log looks the same, at instruction count 0; and running on
past the end of the log ends qemu, so a run forward stops at a place with
replay_break."""

import contextlib
import os
import re

import gdb

from .console import console_at_top

FULL = 'record full'
QEMU = "qemu's replay"


def execute(command):
    return gdb.execute(command, to_string=True)


@contextlib.contextmanager
def unseen():
    """gdb's lines of the stops meanwhile are not printed: the stops of a
    run that ends where it began are no one's to see. An IDE over gdb/MI
    sees the target run and stop again where it was. What gdb prints on
    its standard error, its errors, is shown; the user's setting is as it
    was after."""
    was = gdb.parameter('suppress-cli-notifications')
    execute('set suppress-cli-notifications on')
    saved = None
    if console_at_top():
        gdb.flush()
        saved = os.dup(1)
        with open(os.devnull, 'wb') as devnull:
            os.dup2(devnull.fileno(), 1)
    try:
        yield
    finally:
        if saved is not None:
            gdb.flush()
            os.dup2(saved, 1)
            os.close(saved)
        execute('set suppress-cli-notifications %s' % ('on' if was else 'off'))


def record_numbers():
    """record full's instruction numbers, as info record gives them:
    {'lowest', 'highest', 'current'}, each None where it says none (no
    instruction recorded yet, or not replaying)."""
    said = execute('info record')
    numbers = {}
    for name, words in (('lowest', 'Lowest recorded'), ('highest', 'Highest recorded'), ('current', 'Current')):
        found = re.search(r'%s instruction number is (\d+)' % words, said)
        numbers[name] = int(found.group(1)) if found else None
    return numbers


class Targets:
    """Which target of the session runs backwards, told once for each
    connection: asking qemu's monitor is a round trip."""

    def __init__(self):
        self.replays = {}  # a remote connection's number -> whether qemu replays on it

    def kind(self):
        """FULL, QEMU, or None for a target that gdb cannot run
        backwards."""
        if gdb.selected_thread() is None:
            return None
        recording = gdb.current_recording()
        if recording is not None:
            return FULL if recording.method == 'full' else None
        connection = getattr(gdb.selected_inferior(), 'connection', None)
        if connection is None or connection.type not in ('remote', 'extended-remote'):
            return None
        if connection.num not in self.replays:
            try:
                self.replays[connection.num] = 'Replaying execution' in execute('monitor info replay')
            except gdb.error:
                self.replays[connection.num] = False
        return QEMU if self.replays[connection.num] else None

    def place(self, kind=None):
        """The target's place in its record, as a number that grows as it
        runs forward; None on a target that does not run backwards."""
        kind = kind or self.kind()
        if kind == FULL:
            numbers = record_numbers()
            if numbers['current'] is not None:
                return numbers['current']
            return numbers['highest'] + 1 if numbers['highest'] is not None else 1
        if kind == QEMU:
            count = re.search(r'instruction count = (\d+)', execute('monitor info replay'))
            return int(count.group(1)) if count else None
        return None

    def described(self, kind, place):
        """'the end of the record', 'instruction 120 of the record',
        "instruction count 5000 of qemu's replay"."""
        if kind == QEMU:
            return "instruction count %d of qemu's replay" % place
        highest = record_numbers()['highest']
        if highest is None or place > highest:
            return 'the end of the record'
        return 'instruction %d of the record' % place

    def start(self, kind):
        """The place where the record starts."""
        if kind == FULL:
            lowest = record_numbers()['lowest']
            return lowest if lowest is not None else 1
        return 0

    def start_pc(self, kind, home):
        """Where the code stands at the record's first instruction, from
        home, where the target is; None where that is not known. A
        breakpoint there stops a run back before it runs out of record,
        which gdb would tell in a line of its own."""
        if kind != FULL:
            return None
        try:
            execute('record goto %d' % self.start(kind))
            return gdb.newest_frame().pc()
        except gdb.error:
            return None
        finally:
            self.go(kind, home)

    def go(self, kind, place):
        """Takes the target to place, in its record, from where it is."""
        if self.place(kind) == place:
            return
        if kind == FULL:
            highest = record_numbers()['highest']
            execute('record goto end' if highest is None or place > highest else 'record goto %d' % place)
        else:
            execute('monitor replay_break %d' % place)
            execute('continue')
