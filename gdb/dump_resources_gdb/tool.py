"""The console tool dump_resources, the only decoder: where it is, and
running it on a table's bytes, what it printed taken only when it is a
report (report.py)."""

import os
import shutil
import subprocess
import tempfile

import gdb

from .report import is_report

NAME = 'dump_resources'


def shown(data):
    """Bytes of another program's output as text of one line that cannot
    drive a terminal: any byte outside printable ASCII as \\xNN."""
    return ''.join(chr(b) if 0x20 <= b <= 0x7e else '\\x%02x' % b for b in data)


def find(chosen, here):
    """The tool's path, or None when there is none to run: chosen (the
    tool's name when empty), as it is when it is a path, else looked up in
    the folder here, then on PATH."""
    chosen = chosen or NAME
    if os.path.dirname(chosen):
        return chosen
    return shutil.which(chosen, path=here) or shutil.which(chosen)


def run(tool, data):
    """The tool's report of data, a table's bytes or fewer, given to it as
    a file that is closed before it runs (an open file cannot be opened
    again on Windows) and removed afterwards; or one gdb error that says
    why there is none."""
    fd, path = tempfile.mkstemp(prefix='dump-resources.', suffix='.bin')
    try:
        with os.fdopen(fd, 'wb') as f:
            f.write(data)
        try:
            done = subprocess.run([tool, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        except OSError as e:
            raise gdb.GdbError('dump-resources: cannot run %s: %s; set dump-resources-program PATH'
                               % (tool, e.strerror or e))
    finally:
        os.unlink(path)
    if done.returncode != 0:
        said = (done.stderr or done.stdout).strip().splitlines()
        raise gdb.GdbError('dump-resources: %s failed (status %d)%s; set dump-resources-program PATH'
                           % (shown(os.fsencode(tool)), done.returncode, ': ' + shown(said[-1]) if said else ''))
    report = done.stdout.decode('latin-1')
    if not is_report(report):
        raise gdb.GdbError('dump-resources: %s printed %s, not a report of the table; set dump-resources-program PATH'
                           % (shown(os.fsencode(tool)),
                              'nothing' if not report else '%d bytes' % len(done.stdout)))
    return report
