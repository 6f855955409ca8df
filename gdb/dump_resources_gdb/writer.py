"""The code that wrote a slot, as the watch and the blame name it: the
first frame with debug info, the program's own before a library's (a slot
copied by the C library's memcpy was written by the program's function
that called it), with its caller, and the thread."""

import gdb


def debug_info(frame):
    """The frame's source position, or None where its code has no debug
    info."""
    sal = frame.find_sal()
    return sal if sal.symtab is not None else None


def own(frame):
    """Whether the frame's code is the program's own, with debug info: in
    the file that gdb debugs, not in a shared library."""
    sal = debug_info(frame)
    if sal is None:
        return False
    objfile = sal.symtab.objfile
    return (objfile.owner or objfile).filename == gdb.current_progspace().filename


def writer_frame(frame):
    """The frame that wrote, seen from the innermost one, frame: the first
    of the program's own, else the first with debug info, else frame."""
    with_info = None
    at = frame
    while at is not None:
        if own(at):
            return at
        if with_info is None and debug_info(at) is not None:
            with_info = at
        at = at.older()
    return with_info or frame


def function_range(frame):
    """The addresses of the frame's function, [start, end), or None where
    gdb knows no block there."""
    try:
        block = frame.block()
    except RuntimeError:
        return None
    while block is not None and block.function is None:
        block = block.superblock
    return (block.start, block.end) if block is not None else None


def place(frame, sal=None):
    """'copyPath (slot_writers.cpp:30)', or the function's name or its
    address alone where gdb knows no line."""
    sal = sal or debug_info(frame)
    name = frame.name() or '0x%x' % frame.pc()
    if sal is None or sal.symtab is None:
        return name
    return '%s (%s:%d)' % (name, sal.symtab.filename, sal.line)


class Writer:
    """Who wrote, told once, at the store: where, and its caller."""

    def __init__(self, innermost, past_store):
        """innermost is the innermost frame at the store; past_store when
        its pc is the store's next instruction (a watchpoint's stop), not
        the store itself (a reverse stop before it)."""
        self.frame = writer_frame(innermost)
        sal = None
        if self.frame == innermost and past_store:
            # The store's own line, which the next instruction may not be on.
            sal = gdb.find_pc_line(innermost.pc() - 1)
        self.line = (sal or debug_info(self.frame) or gdb.find_pc_line(self.frame.pc())).line
        self.where = place(self.frame, sal)
        caller = self.frame.older()
        self.caller = place(caller) if caller is not None else None
        thread = gdb.selected_thread()
        self.thread = thread.num if thread is not None else None
        self.threads = len(gdb.selected_inferior().threads())

    def text(self, with_thread=False):
        """'copyPath (slot_writers.cpp:30), called from main
        (slot_writers.cpp:59)', with its thread when with_thread or when
        the program has more than one."""
        said = self.where
        if self.caller is not None:
            said += ', called from %s' % self.caller
        if self.thread is not None and (with_thread or self.threads > 1):
            said += ', in thread %d' % self.thread
        return said
