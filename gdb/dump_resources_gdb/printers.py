"""Pretty-printers for the table and its slots, decoded by the console tool,
so that every IDE that shows variables through gdb shows them as the tool
prints them: a VESKResource (by its name, through typedefs) as its lines
joined by a space, without the "Resource N :" head that a slot on its own
cannot know; an array of 24 of them, the table however it is named, as how
many slots are in use, with the 24 slots as its children. Nothing else is
touched. One collection, named after the tool, so that "info
pretty-printer", "disable pretty-printer" and "enable pretty-printer" work
as for any other; "print/r" gives the raw value.

Each distinct content runs the tool once: a table's 1824 bytes, read in
one request, and a slot's 76 bytes on their own as a one-slot dump. What
the tool said is kept by content, so that a second print or the children
of a table run nothing. A tool that fails, or is not the tool, gives the
raw value and one line that says why, once for that content."""

import collections
import functools

import gdb
import gdb.printing

from . import tool
from .report import RESOURCE_LINE, SLOT_BYTES, SLOTS, TABLE_BYTES, slot_lines

SLOT_TYPE = 'VESKResource'
KEPT = 256  # decodings kept, of tables and of slots each


def is_slot(kind):
    """Whether kind is VESKResource, by its name or a typedef's on the way
    to it, and a slot's size."""
    names = set()
    kind = kind.unqualified()
    while kind.code == gdb.TYPE_CODE_TYPEDEF:
        names.add(kind.name)
        kind = kind.target().unqualified()
    names.add(kind.name)
    return (kind.code == gdb.TYPE_CODE_STRUCT and kind.sizeof == SLOT_BYTES
            and any(name == SLOT_TYPE or (name or '').endswith('::' + SLOT_TYPE) for name in names))


def is_table(kind):
    kind = kind.strip_typedefs()
    return kind.code == gdb.TYPE_CODE_ARRAY and kind.range() == (0, SLOTS - 1) and is_slot(kind.target())


def value_bytes(value, size):
    """The value's bytes as the target holds them, or None when they
    cannot be had."""
    try:
        if value.address is not None:
            return bytes(gdb.selected_inferior().read_memory(int(value.address), size))
        return getattr(value, 'bytes', None)  # gdb 14 on; before, such a value prints raw
    except gdb.error:
        return None


@functools.lru_cache(maxsize=KEPT)
def slot_text(lines):
    """A slot's lines joined by a space, without the "Resource N :" head."""
    first, *rest = lines.splitlines()
    return ' '.join([first[RESOURCE_LINE.match(first).end():]] + [line.strip() for line in rest])


class Failed(str):
    """Why a content could not be decoded."""


class Decodings:
    """The tool's decodings of tables and slots, by the tool and content,
    the latest KEPT of each: a table's lines by slot, a slot's lines."""

    def __init__(self, program):
        self.program = program
        self.tables = collections.OrderedDict()  # (tool, bytes) -> {slot: lines}, or Failed
        self.slots = collections.OrderedDict()  # (tool, bytes) -> lines, or Failed
        # The address and lines of the table's slot that its printer has
        # just given gdb as a child: gdb looks its printer up at once, which
        # then needs no read of its own. Any other lookup, and anything
        # that may change the target's memory, forgets it.
        self.child = None

    def forget_child(self, *_):
        self.child = None

    @staticmethod
    def keep(kept, key, decoded):
        kept[key] = decoded
        kept.move_to_end(key)
        while len(kept) > KEPT:
            kept.popitem(last=False)

    def decode(self, kept, data, what, lines):
        """The tool that runs, what kept holds for data, else lines(the
        tool's report of data), kept, and whether it is new; a failure, kept
        too, is said in one line."""
        try:
            path = self.program.path()
        except gdb.GdbError as e:
            path, missing = None, e
        key = (path, data)
        if key in kept:
            kept.move_to_end(key)
            return path, kept[key], False
        try:
            if path is None:
                raise missing
            decoded = lines(tool.run(path, data))
        except gdb.GdbError as e:
            decoded = Failed(e)
            gdb.write('dump-resources: %s is shown raw: %s\n' % (what, decoded.replace('dump-resources: ', '', 1)),
                      gdb.STDERR)
        self.keep(kept, key, decoded)
        return path, decoded, True

    def table(self, data):
        """The table's lines by slot, or None when it failed."""
        path, decoded, new = self.decode(self.tables, data, 'the table', slot_lines)
        # Its slots, printed on their own, need no run of their own; nor,
        # when it failed, a line of their own as its raw children, however
        # many slots were decoded since.
        failed = isinstance(decoded, Failed)
        for i in range(SLOTS) if new or failed else ():
            slot = data[i * SLOT_BYTES:(i + 1) * SLOT_BYTES]
            self.keep(self.slots, (path, slot), decoded if failed else decoded[i])
        return None if failed else decoded

    def slot(self, data):
        """A slot's lines, from its bytes as a one-slot dump, or None when
        it failed."""
        _, decoded, _ = self.decode(self.slots, data, 'the slot', lambda report: slot_lines(report)[0])
        return None if isinstance(decoded, Failed) else decoded


# gdb 14 on: a printer that gives its children one at a time, on demand.
ValuePrinter = getattr(gdb, 'ValuePrinter', object)


class SlotPrinter(ValuePrinter):
    """A slot, as one line. It has no children: gdb/MI would then show
    "{...}" in place of the line."""

    def __init__(self, lines):
        self._lines = lines

    def to_string(self):
        return slot_text(self._lines)


class TablePrinter(ValuePrinter):
    """The table: how many slots are in use, and its slots, named by their
    index as an array's elements are, each from the table's one read."""

    def __init__(self, value, slots, decoder):
        self._value = value
        self._slots = slots
        self._decoder = decoder

    def to_string(self):
        used = sum(1 for lines in self._slots.values() if lines.count('\n') > 1)
        return '%d of %d slots in use' % (used, SLOTS)

    def num_children(self):
        return SLOTS

    def child(self, i):
        slot = self._value[i]
        if slot.address is not None:
            self._decoder.child = (int(slot.address), self._slots[i])
        return '[%d]' % i, slot

    def children(self):
        return (self.child(i) for i in range(SLOTS))

    def display_hint(self):
        return 'array'


class Printers(gdb.printing.PrettyPrinter):
    """The collection: a subprinter for a slot and one for the table."""

    def __init__(self, decoder):
        super().__init__(tool.NAME, [gdb.printing.SubPrettyPrinter('slot'), gdb.printing.SubPrettyPrinter('table')])
        self.decoder = decoder

    def __call__(self, value):
        child, self.decoder.child = self.decoder.child, None
        # gdb asks for every value it prints: what is of neither size is
        # passed over first, at the least cost.
        try:
            size = value.type.strip_typedefs().sizeof
        except gdb.error:  # a type whose size gdb cannot tell
            return None
        if size not in (SLOT_BYTES, TABLE_BYTES):
            return None
        # Without a process gdb reads the executable's file, not the target.
        if gdb.selected_thread() is None:
            return None
        slot, table = self.subprinters
        # The table's child that its printer has just given.
        if child and slot.enabled and size == SLOT_BYTES and value.address is not None \
                and int(value.address) == child[0]:
            return SlotPrinter(child[1])
        if slot.enabled and is_slot(value.type):
            data = value_bytes(value, SLOT_BYTES)
            lines = data and self.decoder.slot(data)
            return SlotPrinter(lines) if lines else None
        if table.enabled and is_table(value.type):
            data = value_bytes(value, TABLE_BYTES)
            slots = data and self.decoder.table(data)
            return TablePrinter(value, slots, self.decoder) if slots else None
        return None


def register(program):
    """Registers the collection for every objfile, with program, the
    dump-resources-program parameter, naming the tool; returns it."""
    decoder = Decodings(program)
    for event in ('before_prompt', 'cont', 'stop', 'memory_changed', 'inferior_call', 'exited'):
        getattr(gdb.events, event).connect(decoder.forget_child)
    printers = Printers(decoder)
    gdb.printing.register_pretty_printer(None, printers)
    return printers
