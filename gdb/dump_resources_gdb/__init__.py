"""The gdb command dump-resources and its pretty-printers, a module per
concern, as gdb/dump-resources.py loads them:

    tool        the console tool: where it is, running it, what is a report
    target      the table in the target's memory, and what is refused
    history     a report's lines by slot, each table's history, its words
    names       the names of a recording's dumps
    recording   the folder of dumps that reports are recorded into
    live        the table read while the target runs
    commands    the commands and parameters, as gdb glue
    printers    the pretty-printers of the table and its slots

Every decoding is the tool's: nothing here reads a slot's fields."""

from . import commands, printers

# The session's dump-resources-program parameter, History and printers,
# once loaded.
PROGRAM = None
HISTORY = None
PRINTERS = None


def load(here):
    """Registers the commands, parameters and printers, once a session;
    here is the sourced script's folder, where the tool is looked for
    first."""
    global PROGRAM, HISTORY, PRINTERS
    if PROGRAM is None:
        PROGRAM, HISTORY = commands.register(here)
        PRINTERS = printers.register(PROGRAM)
