"""A table's history as a timeline, as dump-resources-timeline prints it:
for each slot, a cell at each report, whether the slot is in use and by
which owner, and whether its lines changed there. Told by the report's
lines alone: a slot is in use when its lines go on below its head, the
owner's line, whose ID is its owner. Plain Python, with no gdb in it."""

import csv
import datetime
import io
import re
import textwrap

from .report import SLOTS

OWNER = re.compile(r'\n  owner: (-?\d+) ')
# A slot's lines, as the report gives them: its path as shown, and, in
# use, its owner's ID and name and its queue.
LINES = re.compile(r'Resource \d+ : \((.*)\)\n(?:  owner: (-?\d+) \((.*)\), mq: (0x[0-9a-f]+)\n)?')
OWNERS = 16  # the process table's IDs, 0 to 15


def cell(lines):
    """A slot's cell at a report, from its lines there: (in use, the
    owner's ID, or None where it is not in use)."""
    found = OWNER.search(lines or '')
    return (True, int(found.group(1))) if found else (False, None)


def cell_char(lines):
    """The character of a cell: the owner as a hex digit, ? for an owner
    outside the process table, . for a slot not in use."""
    in_use, owner = cell(lines)
    if not in_use:
        return '.'
    return '%x' % owner if 0 <= owner < OWNERS else '?'


def slot_lines_by_report(history, slot):
    """A slot's lines at each report of a TableHistory, in order."""
    out, at = [], None
    changes = iter(history.lines.get(slot, []))
    change = next(changes, None)
    for number in range(1, len(history.labels) + 1):
        while change is not None and change[0] <= number:
            at = change[1]
            change = next(changes, None)
        out.append(at)
    return out


# The prefix of each line of the text, before its cells.
PREFIX = 6
LEGEND = ('Each character a report: the owner as a hex digit (0 to f), ? an owner outside 0 to 15, . a slot not in '
          'use; ^ below it, the slot\'s lines changed there; S a report at a stop, L one read while running.')


def text(history, slots, width, running_label):
    """The timeline of a TableHistory as lines of text at most width
    long, the latest reports where all do not fit:
    the report numbers, each report's kind, then a line for each of
    slots, with a line of marks under it where its lines changed."""
    count = len(history.labels)
    shown = max(1, min(count, width - PREFIX))
    first = count - shown
    out = []
    if first:
        out.append(textwrap.fill('Reports %d to %d, the last %d of %d: the others do not fit in %d columns.'
                                 % (first + 1, count, shown, count, width), width) + '\n')
    else:
        out.append('Reports 1 to %d.\n' % count)
    # Report numbers where they fit: the first shown, then each tenth.
    ruler = ''
    for at in range(first, count):
        number = str(at + 1)
        if (at == first or (at + 1) % 10 == 0) and len(ruler) <= at - first:
            ruler += ' ' * (at - first - len(ruler)) + number
    out.append(' ' * PREFIX + ruler[:shown] + '\n')
    out.append('run'.ljust(PREFIX) + ''.join('L' if label.endswith(running_label) else 'S'
                                              for label in history.labels[first:]) + '\n')
    for slot in slots:
        lines = slot_lines_by_report(history, slot)[first:]
        out.append(('%d' % slot).rjust(2).ljust(PREFIX) + ''.join(cell_char(line) for line in lines) + '\n')
        marks = ''.join('^' if changed and slot in changed else ' ' for changed in history.changed_at[first:])
        if marks.strip():
            out.append((' ' * PREFIX + marks).rstrip() + '\n')
    out.append(textwrap.fill(LEGEND, width) + '\n')
    return ''.join(out)


ALL_SLOTS = list(range(SLOTS))

CSV_HEADER = ['report', 'time', 'slot', 'in use', 'owner', "owner's name", 'path', 'queue', 'changed']


def spreadsheet_text(text):
    """A text cell that no spreadsheet takes as a formula: a path comes
    from an untrusted dump."""
    return "'" + text if text[:1] in ('=', '+', '-', '@', '\t', '\r') else text


def csv_text(history, slots):
    """The timeline as CSV (RFC 4180): a header row, then a row for each
    report and slot."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator='\r\n')
    writer.writerow(CSV_HEADER)
    by_slot = {slot: slot_lines_by_report(history, slot) for slot in slots}
    for at, (when, changed) in enumerate(zip(history.times, history.changed_at)):
        taken = datetime.datetime.fromtimestamp(when, datetime.timezone.utc).isoformat(timespec='milliseconds')
        for slot in slots:
            found = LINES.match(by_slot[slot][at] or '')
            path, owner, name, queue = found.groups() if found else ('', None, None, None)
            writer.writerow([at + 1, taken.replace('+00:00', 'Z'), slot, int(owner is not None),
                             '' if owner is None else int(owner), spreadsheet_text(name or ''),
                             spreadsheet_text(path), queue or '', int(bool(changed) and slot in changed)])
    return out.getvalue()
