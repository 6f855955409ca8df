"""Dumps and reports for the tests of the page: dumps made as the target
stores its table, and a report's lines grouped by slot, as a reader of the
report groups them."""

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


def slot_lines(report):
    """The report's lines by slot, as the test reads them: a slot's
    "Resource N" line and the owner line after it."""
    slots = {}
    current = None
    for line in report.splitlines(keepends=True):
        m = re.match(r'Resource (\d+) : ', line)
        if m:
            current = int(m.group(1))
            slots[current] = line
        elif current is not None and line.startswith('  owner: '):
            slots[current] += line
        else:
            current = None
    return slots
