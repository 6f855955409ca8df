"""The console tool's report, as its readers know it, by its "Resource N :"
lines alone: the table's sizes, whether a text is a whole report, and a
report's lines by slot. Plain Python, with no gdb in it, at the bottom of
the package: the tool, the history and the printers build on it, and the
tests' tables run it outside gdb."""

import re

TABLE_BYTES = 1824
SLOT_BYTES = 76
SLOTS = 24

# A slot's first line; its lines are that line and the indented lines
# after it. The report's closing empty line belongs to no slot.
RESOURCE_LINE = re.compile(r'Resource (\d+) : ')
PRINTABLE = re.compile(r'[ -~]*')


def is_report(text):
    """Whether text is a whole report of a table: the lines of slots 0 to
    23 in order, each followed by its indented lines, if any, then one
    empty line; every line printable."""
    lines = text.split('\n')
    if lines[-2:] != ['', '']:
        return False
    slot = 0
    for line in lines[:-2]:
        start = RESOURCE_LINE.match(line)
        if not PRINTABLE.fullmatch(line):
            return False
        if start:
            if start.group(1) != str(slot):
                return False
            slot += 1
        elif slot == 0 or not line.startswith(' '):
            return False
    return slot == SLOTS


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
