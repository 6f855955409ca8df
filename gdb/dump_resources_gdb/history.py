"""Each table's history in the session: a report's lines by slot, the
slots whose report lines changed at each report, and each slot's lines
where they changed, told in the words that dump-resources and
dump-resources-history print. Plain Python, with no gdb in it, so that it
runs outside gdb too, as the tests' table of history cases runs it."""

import re

# A slot's first line; its lines are that line and the indented lines
# after it. The report's closing empty line belongs to no slot.
RESOURCE_LINE = re.compile(r'Resource (\d+) : ')


def slot_lines(report):
    """The report's lines by slot number, each slot's as one text."""
    slots = {}
    current = None
    for line in report.splitlines(True):
        start = RESOURCE_LINE.match(line)
        if start:
            current = int(start.group(1))
            slots[current] = line
        elif current is not None and line.startswith(' '):
            slots[current] += line
        else:
            current = None
    return slots


def slots_named(changed):
    """'slot 3' or 'slots 3, 12'."""
    return '%s %s' % ('slot' if len(changed) == 1 else 'slots', ', '.join(map(str, changed)))


def changes(changed):
    """The line that names the slots whose lines changed since the last
    report of the table."""
    if not changed:
        return 'No slot changed since the last report of this table.\n'
    return 'Changed since the last report of this table: %s.\n' % slots_named(changed)


class TableHistory:
    """The reports of one table in this session: the slots that changed at
    each, and each slot's lines at the first report and at each report
    where they changed."""

    def __init__(self):
        self.changed = []  # each report's changed slots; None for the first
        self.slots = {}  # the last report's lines by slot
        self.lines = {}  # slot -> [(report number, its lines)]

    def add(self, slots):
        """Adds a report's lines by slot; returns the slots that changed
        since the last report, or None for the first."""
        number = len(self.changed) + 1
        changed = None
        if number > 1:
            changed = [i for i in sorted(set(self.slots) | set(slots)) if self.slots.get(i) != slots.get(i)]
        for i in sorted(slots) if changed is None else changed:
            self.lines.setdefault(i, []).append((number, slots.get(i, '')))
        self.changed.append(changed)
        self.slots = slots
        return changed

    def told(self):
        """One line for each report."""
        out = []
        for number, changed in enumerate(self.changed, 1):
            if changed is None:
                out.append('Report %d: the first.\n' % number)
            elif changed:
                out.append('Report %d: %s changed.\n' % (number, slots_named(changed)))
            else:
                out.append('Report %d: no slot changed.\n' % number)
        return ''.join(out)

    def told_slot(self, slot):
        """The slot's lines at the first report and where they changed."""
        return ''.join('Report %d:\n%s' % entry for entry in self.lines.get(slot, []))


class History:
    """The history of each table reported in this session, by its address,
    and the address of the last one."""

    def __init__(self):
        self.tables = {}
        self.last = None

    def add(self, address, slots):
        """Adds a report of the table at address; returns what
        TableHistory.add does."""
        self.last = address
        return self.tables.setdefault(address, TableHistory()).add(slots)
