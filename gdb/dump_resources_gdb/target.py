"""The table in the target's memory: where an expression says it is, what
is refused as no table, and its bytes read in one request.

A typed value is taken as the table when it is an array of the table's
1824 bytes (of bytes, or of 24 slots), or a pointer to such an array, to
bytes or void, or to a slot at a table's start. A pointer to bytes or to a
slot that points into one of the program's objects must point where a
table starts: the object itself, or a member of it, of the table's size;
anywhere else in the object it is refused, saying where it lies. A pointer
to another type is refused as a value of that type is, and code is never
a table. An integer is an address, the user's own claim, read where it
points (a table in a byte pool), unless it lies inside a table of the
program's, not at its start: that is a slot or a field. A data symbol
without debug info is taken at its address, as x &SYMBOL reads it."""

import re

import gdb

from .report import SLOT_BYTES, TABLE_BYTES


def pointer_mask():
    """One table has one address, however it is reached: gdb gives a
    32-bit MIPS target's addresses sign-extended, but not always. An
    address is taken at the target's pointer width."""
    return (1 << (8 * gdb.lookup_type('void').pointer().sizeof)) - 1


def refused(why):
    return gdb.GdbError('dump-resources: %s' % why)


def counted(n):
    return '%d %s' % (n, 'byte' if n == 1 else 'bytes')


def first_line(error):
    """gdb's message on its first line: the rest tells what to type."""
    return (str(error).splitlines() or ['no reason given'])[0]


def a_type(kind):
    """'a double', 'an int', or, for a function's type, 'code, a
    function of type int (int, char **)'."""
    if kind.strip_typedefs().code == gdb.TYPE_CODE_FUNC:
        return 'code, a function of type %s' % kind
    return '%s %s' % ('an' if str(kind)[:1] in 'aeiou' else 'a', kind)


def evaluated(arg):
    """arg's value; for a data symbol without debug info, whose value gdb
    cannot take, a pointer to it."""
    try:
        return gdb.parse_and_eval(arg)
    except gdb.error as e:
        if 'has unknown type' not in str(e):
            raise
        return gdb.parse_and_eval('&(%s)' % arg)


def member(name, field):
    """The name of a field of the object name: an anonymous member's and
    a base class's are the object's own."""
    return '%s.%s' % (name, field.name) if field.name and not field.is_base_class else name


def tables_holding(kind, offset, name):
    """The arrays of the table's size that the byte offset bytes into an
    object of type kind, named name, lies in, outermost first: each as
    its name and the byte's offset into it. They are the object itself
    and its members, however deep."""
    kind = kind.strip_typedefs()
    found = []
    if kind.code == gdb.TYPE_CODE_ARRAY:
        if kind.sizeof == TABLE_BYTES:
            found.append((name, offset))
        element = kind.target().strip_typedefs()
        if element.sizeof > 0:
            index = offset // element.sizeof
            found += tables_holding(element, offset - index * element.sizeof, '%s[%d]' % (name, index))
    elif kind.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        for field in kind.fields():
            # Static members and bit-fields hold no table.
            if not hasattr(field, 'bitpos') or field.bitsize or field.type is None:
                continue
            start = field.bitpos // 8
            if start <= offset < start + field.type.sizeof:
                found += tables_holding(field.type, offset - start, member(name, field))
    return found


def object_at(address):
    """The program's object that address lies inside: its symbol's name,
    its type and the address's offset into it; 'code' and the function's
    name for an address in a function; None where the program's symbols do
    not tell (no symbol there, or one without debug info)."""
    said = gdb.execute('info symbol 0x%x' % address, to_string=True)
    inside = re.match(r'(.+?)(?: \+ (\d+))? in section ', said)
    block = gdb.current_progspace().block_for_pc(address)
    if block is not None and block.function is not None:
        return 'code', block.function.print_name
    if not inside:
        return None
    name, offset = inside.group(1), int(inside.group(2) or 0)
    symbol = gdb.lookup_global_symbol(name) or gdb.lookup_static_symbol(name)
    if symbol is None or symbol.type is None:
        return None
    if symbol.is_function:
        return 'code', name
    if offset >= symbol.type.sizeof:
        return None
    return name, symbol.type, offset


def at_a_tables_start(arg, address, only_tables):
    """Refuses an address that lies inside one of the program's objects
    but not where a table starts, saying where it lies; with only_tables,
    only one that lies inside a table, not at its start."""
    found = object_at(address)
    if found is None:
        return
    if found[0] == 'code':
        if not only_tables:
            raise refused('%s points into the code of %s, not to the table; give the table, a pointer to it or '
                          'its address' % (arg, found[1]))
        return
    name, kind, offset = found
    tables = tables_holding(kind, offset, name)
    if any(into == 0 for _, into in tables):
        return
    if tables:
        table, into = tables[-1]
        raise refused('%s lies %s into %s, not at its start; give %s, a pointer to its start or its address'
                      % (arg, counted(into), table, table))
    if only_tables:
        return
    where = 'points to %s' % name if offset == 0 else 'lies %s into %s' % (counted(offset), name)
    raise refused('%s %s (%s, %s), where no table starts; give the table, a pointer to it, or its address '
                  'as a number' % (arg, where, kind, counted(kind.sizeof)))


def table_address(arg):
    """The target address of the table that the expression arg names, or
    one gdb error that says why it names none."""
    try:
        value = evaluated(arg)
        kind = value.type.strip_typedefs()
        mask = pointer_mask()
        if kind.code == gdb.TYPE_CODE_ARRAY:
            if kind.sizeof != TABLE_BYTES:
                raise refused('%s is an array of %d bytes, not the %d-byte table; give its address to read %d bytes '
                              'there' % (arg, kind.sizeof, TABLE_BYTES, TABLE_BYTES))
            if value.address is None:
                raise refused('%s is not in the target\'s memory' % arg)
            return int(value.address) & mask
        if kind.code == gdb.TYPE_CODE_PTR:
            target = kind.target().strip_typedefs()
            address = int(value) & mask
            if target.code == gdb.TYPE_CODE_FUNC:
                raise refused('%s points to code, not to the table; give the table, a pointer to it or its address'
                              % arg)
            if target.code == gdb.TYPE_CODE_ARRAY and target.sizeof == TABLE_BYTES:
                return address
            # A symbol without debug info: where it is is all there is.
            bytes_or_slot = target.code in (gdb.TYPE_CODE_VOID, gdb.TYPE_CODE_ERROR) or target.sizeof in (1, SLOT_BYTES)
            if not bytes_or_slot:
                raise refused('%s points to %s, %d bytes, not to the table, a slot or bytes; cast it, or give the '
                              'address' % (arg, target, target.sizeof))
            at_a_tables_start(arg, address, only_tables=False)
            return address
        if kind.code == gdb.TYPE_CODE_INT:
            # A character, a table's byte, is no address.
            if kind.sizeof < 2:
                raise refused('%s is a one-byte %s, not an address; give the table, a pointer to it or its address'
                              % (arg, kind))
            address = int(value) & mask
            at_a_tables_start(arg, address, only_tables=True)
            return address
    except gdb.error as e:
        raise refused(first_line(e))
    raise refused('%s is %s, not the table, a pointer to it or an address' % (arg, a_type(kind)))


def read_table(arg):
    """The address of the table that arg names and its bytes, read from
    the process, core file or remote target that gdb is attached to."""
    # Without a process gdb reads the executable's file instead, which
    # would look like a real report of the table's initial contents.
    if gdb.selected_thread() is None:
        raise refused('no process: run the program, attach to one, load a core file or connect to a target first')
    address = table_address(arg)
    try:
        return address, bytes(gdb.selected_inferior().read_memory(address, TABLE_BYTES))
    except gdb.error as e:
        raise refused('cannot read %d bytes at 0x%x: %s' % (TABLE_BYTES, address, first_line(e)))
