"""The rule of a read of the table while the target runs: a table whose
bytes differ from the last one taken is read again at once, and taken only
when two reads in a row agree, so that a table that the target is writing
is not taken half-written; read again at most TRIES times before the next
period. Plain Python, with no gdb in it, as the tests' table of the rule
runs it against the extension's too."""

# How often a table that changes at every read is read again before the
# next period.
TRIES = 8


def settled(read, last, first):
    """The table to take, or None: first, the bytes of the period's first
    read, and read() those of another, against last, the table's bytes as
    last taken."""
    data = first
    for _ in range(TRIES):
        if data == last:
            return None
        again = read()
        if again == data:
            return data
        data = again
    return None
