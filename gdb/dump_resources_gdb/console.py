"""Which interpreter gdb was started with, and what is written at a stop:
at gdb's console and over gdb/MI it is gdb's output; gdb's own DAP shows
nothing written at a stop, so there it goes to the IDE's Debug Console as
an output event of DAP's."""

import functools

import gdb


@functools.lru_cache(maxsize=None)
def interpreter():
    """The interpreter that gdb was started with: 'console', 'mi3', 'dap'
    and so on; None where gdb's command line cannot be read (not Linux).
    Read once: a stop asks it each time."""
    try:
        with open('/proc/self/cmdline', 'rb') as f:
            args = f.read().decode('utf-8', 'replace').split('\0')
    except OSError:
        return None
    chosen = 'console'
    for n, arg in enumerate(args[1:], 1):
        name, equals, value = arg.lstrip('-').partition('=')
        if arg.startswith('-') and name in ('i', 'interpreter'):
            chosen = value if equals else (args[n + 1] if n + 1 < len(args) else '')
    return chosen


def console_at_top():
    """Whether gdb was started with its console, not gdb/MI or DAP: only
    its console prints a stop by a signal even with notifications
    suppressed, and gdb offers no way to quiet that line. False where
    unsure, so that gdb's lines are shown."""
    return interpreter() in ('console', 'tui')


def write_at_stop(text):
    """Writes text where the user sees what a stop prints."""
    if interpreter() == 'dap':
        try:
            from gdb.dap import server
            server.send_event('output', {'category': 'console', 'output': text})
            return
        except (ImportError, AttributeError):
            pass  # a DAP that is not gdb 16's: gdb's output, as elsewhere
    gdb.write(text)
    gdb.flush()
