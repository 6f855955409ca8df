"""Dumps and reports for the tests of every front end: dumps made as the
target stores its table; a recording of several stops, with the slots that
changed at each; and a report's lines grouped by slot, as a reader of the
report groups them (the tests' own grouping, written apart from the front
ends' own).

    tests/dumps.py recording DIR   writes the recording's dumps into DIR, as
                                   0001.dump, 0002.dump and so on
"""

import argparse
import os
import re

SLOTS = 24
NO_RESOURCES = b'Did not find any resources in the file\n'
# Random dumps come from this seed, which a failure names.
SEED = 20261218

def encode_slot(path, mq=0, owner=0, path_len=0):
    """One slot as the target stores it: 16 path words and three more, each
    big-endian, so every group of four path characters stands reversed."""
    raw = path.ljust(64, b'\0')[:64]
    words = b''.join(raw[i:i + 4][::-1] for i in range(0, 64, 4))
    return words + b''.join(w.to_bytes(4, 'big') for w in (path_len, mq, owner))


def random_slot(rng):
    path = bytes(rng.randrange(32, 127) if rng.random() < 0.8 else rng.randrange(256)
                 for _ in range(rng.randrange(1, 65)))
    # Owners that the tool names, and others, small and large.
    return encode_slot(path, rng.randrange(2**32), rng.choice([rng.randrange(32), rng.randrange(2**32)]))


def random_dump(rng):
    """A dump of table-like slots or of any bytes, cut short or not."""
    if rng.random() < 0.3:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 2500)))
    dump = b''.join(bytes(76) if rng.random() < 0.4 else random_slot(rng) for _ in range(SLOTS))
    return dump[:rng.choice([len(dump), rng.randrange(len(dump))])]


def random_pair(rng):
    """Two tables that share most slots: some changed, emptied or filled."""
    a = [bytes(76) if rng.random() < 0.3 else random_slot(rng) for _ in range(SLOTS)]
    b = list(a)
    for i in rng.sample(range(SLOTS), rng.randrange(0, 6)):
        b[i] = rng.choice([bytes(76), random_slot(rng), a[i][:72] + rng.randrange(2**32).to_bytes(4, 'big')])
    return b''.join(a), b''.join(b)


# A slot's lines in the report: its own, then, when it is occupied, its
# owner's.
SLOT_LINES = re.compile(r'^Resource (\d+) : .*\n(?:  owner: .*\n)?', re.M)


def slot_lines(report):
    """The report's lines by slot, as the test reads them: a slot's
    "Resource N" line and its owner line, if any."""
    return {int(m.group(1)): m.group(0) for m in SLOT_LINES.finditer(report)}


def printed_slot(lines):
    """A slot's lines as the pretty-printer shows them: one line, without
    the head "Resource N : ", the owner line after a space."""
    return ' '.join(line.strip() for line in lines.partition(' : ')[2].splitlines())


def printed_table(report, between=', ', around=('{', '}')):
    """A table as the pretty-printer shows it, from its report: how many
    slots are in use, then its slots, between the separators that gdb's
    print settings give."""
    slots = slot_lines(report)
    used = sum('\n  owner: ' in lines for lines in slots.values())
    return '%d of %d slots in use = %s%s%s' % (used, SLOTS, around[0],
                                              between.join(printed_slot(slots[i]) for i in range(SLOTS)), around[1])


EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'examples')


def example(name):
    with open(os.path.join(EXAMPLES, name), 'rb') as f:
        return f.read()


def with_slot(dump, i, slot):
    return dump[:76 * i] + slot + dump[76 * (i + 1):]


def hidden_changes(dump):
    """The dump with changes that its report does not show: slot 0's path
    length, a byte after slot 2's path's terminator, and the owner of the
    empty slot 13."""
    b = bytearray(dump)
    b[64:66] = b'\1\1'
    b[2 * 76 + 40] = ord('x')
    b[13 * 76 + 75] = 7
    return bytes(b)


def recording():
    """Five stops of a table, as a firmware engineer chasing a leak records
    them: [(dump, changed)], changed being the slots whose report lines
    changed since the stop before, None at the first.

    1. examples/sample.dump;
    2. examples/changed.dump: slot 3's owner, and slot 12 taken;
    3. that, with changes that the report does not show: none changed;
    4. slots 4 and 15 taken, and another hidden change;
    5. the table full: every other empty slot taken."""
    changed = example('changed.dump')
    hidden = hidden_changes(changed)
    leak = with_slot(with_slot(hidden, 4, encode_slot(b'/dev/leak0', 0x20002040, 6)),
                     15, encode_slot(b'/dev/leak1', 0x20002080, 6))
    leak = leak[:76 * 20 + 70] + b'\x55' + leak[76 * 20 + 71:]  # an empty slot's queue
    full = leak
    free = [13] + list(range(16, SLOTS))
    for i in free:
        full = with_slot(full, i, encode_slot(b'/dev/leak%d' % i, 0x20002000 + 0x40 * i, 6))
    return [(example('sample.dump'), None), (changed, [3, 12]), (hidden, []), (leak, [4, 15]), (full, free)]


def slots_named(changed):
    """'slot 3' or 'slots 3, 12', as the front ends name changed slots."""
    return '%s %s' % ('slot' if len(changed) == 1 else 'slots', ', '.join(map(str, changed)))


def history_lines(labels, changes):
    """The history's lines that every front end must give, in the gdb
    command's words, for reports of those labels whose changed slots are
    those given (None for a first report)."""
    return ['%s: %s.' % (label, 'the first' if changed is None else 'no slot changed' if not changed
                         else slots_named(changed) + ' changed') for label, changed in zip(labels, changes)]


def recording_names(n):
    return ['%04d.dump' % (i + 1) for i in range(n)]


def main():
    parser = argparse.ArgumentParser(description='Writes the tests\' dumps.')
    commands = parser.add_subparsers(dest='command', required=True)
    write = commands.add_parser('recording', help='the recording of five stops, as 0001.dump and on')
    write.add_argument('dir')
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    stops = recording()
    for name, (dump, _) in zip(recording_names(len(stops)), stops):
        with open(os.path.join(args.dir, name), 'wb') as f:
            f.write(dump)


if __name__ == '__main__':
    main()
