"""The names of a recording's dumps: which files of a folder are its dumps,
their numbers, and how a run of them is named. The dumps are NNNN.dump,
numbered as %04d writes the numbers: four digits at least, zero-padded
(0001.dump, 0050.dump, then 9999.dump, 10000.dump). Any other name, 12.dump
or 00012.dump say, is no dump of the recording. Plain Python, with no gdb
in it, as the tests' table of the names runs it against the page's and
the extension's."""

import re

DUMP_NAME = re.compile(r'(\d{4}|[1-9]\d{4,})\.dump')


def dump_number(name):
    """The number of the dump that name names, or None."""
    found = DUMP_NAME.fullmatch(name)
    return int(found.group(1)) if found else None


def dump_name(number):
    return '%04d.dump' % number


def dump_numbers(names):
    """The numbers of the dumps among names, in order."""
    return sorted(n for n in map(dump_number, names) if n is not None)


def dumps_named(numbers):
    """'no dump', '0007.dump', '0001.dump to 0005.dump', or, with gaps,
    '3 dumps, 0001.dump to 0009.dump'."""
    if not numbers:
        return 'no dump'
    if len(numbers) == 1:
        return dump_name(numbers[0])
    span = '%s to %s' % (dump_name(numbers[0]), dump_name(numbers[-1]))
    return span if numbers[-1] - numbers[0] == len(numbers) - 1 else '%d dumps, %s' % (len(numbers), span)
