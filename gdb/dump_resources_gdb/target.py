"""The table in the target's memory: where an expression says it is, what
is refused as no table, and its bytes read in one request."""

import re

import gdb

from .tool import SLOT_BYTES, TABLE_BYTES


def pointer_mask():
    """One table has one address, however it is reached: gdb gives a
    32-bit MIPS target's addresses sign-extended, but not always. An
    address is taken at the target's pointer width."""
    return (1 << (8 * gdb.lookup_type('void').pointer().sizeof)) - 1


def table_address(arg):
    """The target address of the table that the expression arg names: an
    array (the table itself), a pointer to it, to a slot, to bytes or to
    void, or an address as an integer."""
    try:
        value = gdb.parse_and_eval(arg)
        kind = value.type.strip_typedefs()
        mask = pointer_mask()
        if kind.code == gdb.TYPE_CODE_ARRAY:
            if kind.sizeof != TABLE_BYTES:
                raise gdb.GdbError('dump-resources: %s is an array of %d bytes, not the %d-byte table; '
                                   'give its address to read %d bytes there'
                                   % (arg, kind.sizeof, TABLE_BYTES, TABLE_BYTES))
            if value.address is None:
                raise gdb.GdbError('dump-resources: %s is not in the target\'s memory' % arg)
            return int(value.address) & mask
        if kind.code == gdb.TYPE_CODE_PTR:
            target = kind.target().strip_typedefs()
            if target.code != gdb.TYPE_CODE_VOID and target.sizeof not in (1, SLOT_BYTES, TABLE_BYTES):
                raise gdb.GdbError('dump-resources: %s points to %s, %d bytes, not to the table, a slot '
                                   'or bytes; cast it, or give the address' % (arg, target, target.sizeof))
            return int(value) & mask
        if kind.code == gdb.TYPE_CODE_INT:
            # A character, a table's byte, is no address.
            if kind.sizeof < 2:
                raise gdb.GdbError('dump-resources: %s is a one-byte %s, not an address; give the table, '
                                   'a pointer to it or its address' % (arg, kind))
            return int(value) & mask
    except gdb.error as e:
        raise gdb.GdbError('dump-resources: %s' % e)
    raise gdb.GdbError('dump-resources: %s is a %s, not the table, a pointer to it or an address' % (arg, kind))


def object_around(address):
    """The name of the object of the program's symbols that address lies
    inside, and how far into it, when that object is exactly a table's
    size; else None. Such an object holds one table, at its start, so that
    an address further into it is a slot or a field, never a table; a table
    inside a larger object (a struct's member) is not one."""
    said = gdb.execute('info symbol 0x%x' % address, to_string=True)
    inside = re.match(r'(.+?) \+ (\d+) in section ', said)
    if not inside:
        return None
    name, offset = inside.group(1), int(inside.group(2))
    symbol = gdb.lookup_global_symbol(name) or gdb.lookup_static_symbol(name)
    if symbol is None or symbol.type is None or symbol.type.sizeof != TABLE_BYTES or offset >= TABLE_BYTES:
        return None
    return name, offset


def read_table(arg):
    """The address of the table that arg names and its bytes, read from
    the process, core file or remote target that gdb is attached to."""
    # Without a process gdb reads the executable's file instead, which
    # would look like a real report of the table's initial contents.
    if gdb.selected_thread() is None:
        raise gdb.GdbError('dump-resources: no process: run the program, attach to one, '
                           'load a core file or connect to a target first')
    address = table_address(arg)
    inside = object_around(address)
    if inside:
        raise gdb.GdbError('dump-resources: %s lies %d bytes into %s, not at its start; give %s, a pointer to '
                           'its start or its address' % (arg, inside[1], inside[0], inside[0]))
    try:
        return address, bytes(gdb.selected_inferior().read_memory(address, TABLE_BYTES))
    except gdb.error as e:
        raise gdb.GdbError('dump-resources: cannot read %d bytes at 0x%x: %s' % (TABLE_BYTES, address, e))
