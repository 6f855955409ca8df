"""How the tests' Python drivers report, a line for each check under the
driver's name, "NAME: ok: ..." or "NAME: FAILED: ...", the first failure
ending the driver with status 1:

    say, ok, fail = reporting.lines('gdb_live')
"""

import sys


def lines(name):
    """The driver's say(text), ok(text) and fail(text)."""
    def say(text):
        print('%s: %s' % (name, text), flush=True)

    def ok(text):
        say('ok: ' + text)

    def fail(text):
        say('FAILED: ' + text)
        sys.exit(1)
    return say, ok, fail
