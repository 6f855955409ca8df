"""Each table's history in the session: the slots whose report lines
changed at each report, and each slot's lines where they changed, told in
the words that dump-resources and dump-resources-history print. Plain
Python, with no gdb in it, so that it runs outside gdb too, as the tests'
table of history cases runs it."""

import time

# What a report's label says of a table read while the target ran, as the
# page's and the extension's history say it too.
READ_WHILE_RUNNING = ', read while running'


def slots_named(changed):
    """'slot 3' or 'slots 3, 12'."""
    return '%s %s' % ('slot' if len(changed) == 1 else 'slots', ', '.join(map(str, changed)))


def changes(changed):
    """The line that names the slots whose lines changed since the last
    report of the table."""
    if not changed:
        return 'No slot changed since the last report of this table.\n'
    return 'Changed since the last report of this table: %s.\n' % slots_named(changed)


def changes_while_running(changed):
    """The line that changes() says, for a table read while the target
    ran."""
    line = changes(changed)
    return 'Read while running, %s%s' % (line[0].lower(), line[1:])


class TableHistory:
    """The reports of one table in this session: the slots that changed at
    each, and each slot's lines at the first report and at each report
    where they changed."""

    def __init__(self):
        self.changed_at = []  # each report's changed slots; None for the first
        self.labels = []  # each report's label
        self.times = []  # when each was taken, as time.time() tells it
        self.places = []  # each one's place in the target's record, or None
        self.slots = {}  # the last report's lines by slot
        self.lines = {}  # slot -> [(report number, its lines)]

    def changed(self, slots):
        """The slots whose lines differ between the last report and one
        of these lines by slot; None before the first report."""
        if not self.changed_at:
            return None
        return [i for i in sorted(set(self.slots) | set(slots)) if self.slots.get(i) != slots.get(i)]

    def add(self, slots, running=False, place=None):
        """Adds a report's lines by slot, of a table read while the target
        ran when running, taken at place in the target's record; returns
        the slots that changed since the last report, or None for the
        first."""
        number = len(self.changed_at) + 1
        changed = self.changed(slots)
        for i in sorted(slots) if changed is None else changed:
            self.lines.setdefault(i, []).append((number, slots.get(i, '')))
        self.changed_at.append(changed)
        self.labels.append('Report %d%s' % (number, READ_WHILE_RUNNING if running else ''))
        self.times.append(time.time())
        self.places.append(place)
        self.slots = slots
        return changed

    def report_lines(self):
        """One line for each report."""
        out = []
        for label, changed in zip(self.labels, self.changed_at):
            if changed is None:
                out.append('%s: the first.\n' % label)
            elif changed:
                out.append('%s: %s changed.\n' % (label, slots_named(changed)))
            else:
                out.append('%s: no slot changed.\n' % label)
        return ''.join(out)

    def when(self, place):
        """Where a change at place in the target's record stands among the
        reports: 'since Report 3, the last report', 'between Report 2 and
        Report 3, 1 report ago', 'before Report 1, the first'."""
        later = [n for n, at in enumerate(self.places, 1) if at is not None and at > place]
        last = len(self.labels)
        if not later:
            return 'since Report %d, the last report' % last
        if later[0] == 1:
            return 'before Report 1, the first'
        ago = last - later[0] + 1
        return 'between Report %d and Report %d, %d %s ago' % (later[0] - 1, later[0], ago,
                                                              'report' if ago == 1 else 'reports')

    def slot_reports(self, slot):
        """The slot's lines at the first report and where they changed."""
        return ''.join('%s:\n%s' % (self.labels[number - 1], lines) for number, lines in self.lines.get(slot, []))


class History:
    """The history of each table reported in this session, by its address,
    and the address of the last one."""

    def __init__(self):
        self.tables = {}
        self.last = None

    def add(self, address, slots, running=False, place=None):
        """Adds a report of the table at address; returns what
        TableHistory.add does."""
        self.last = address
        return self.tables.setdefault(address, TableHistory()).add(slots, running, place)
