"""The gdb command dump-resources and its pretty-printers, a module per
concern, as gdb/dump-resources.py loads them:

    report      the tool's report, as its readers know it: its sizes, its
                grammar, its lines by slot
    tool        the console tool: where it is, running it
    target      the table in the target's memory, and what is refused
    history     each table's history, and its words
    timeline    a table's history as a timeline: each slot's cells
    names       the names of a recording's dumps
    reads       the rule of a read while the target runs
    recording   the folder of dumps that reports are recorded into
    console     which interpreter gdb runs, and what a stop writes
    session     what a report does, however it was taken
    live        the table read while the target runs
    writer      the code that wrote: its function, file and line, caller
    watch       the target stopped once at each change of a watched slot
    backwards   the targets that run backwards, and a place in their record
    blame       the last change of a slot, found by running backwards
    commands    the commands and parameters, as gdb glue
    printers    the pretty-printers of the table and its slots

Every decoding is the tool's: nothing here reads a slot's fields."""

import types

from . import commands, printers

# The session's parts, once loaded: session() gives them.
_session = None


def load(here):
    """Registers the commands, parameters and printers, once a session;
    here is the sourced script's folder, where the tool is looked for
    first."""
    global _session
    if _session is None:
        program, history = commands.register(here)
        _session = types.SimpleNamespace(program=program, history=history, printers=printers.register(program))


def session():
    """The session's dump-resources-program parameter (program), History
    (history) and pretty-printers (printers), for a benchmark that works
    them from inside; None before the package is loaded."""
    return _session
