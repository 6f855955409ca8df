# dump-resources: a gdb command that prints the resource table of the VESK
# target that gdb is attached to, as the console tool dump_resources prints
# a dump of it. The command reads the table's 1824 bytes from the target's
# memory and hands them to the tool, which is the only decoder: its report
# here is byte for byte the one it prints for a dump file. After a report
# of a table that it reported before, it names the slots whose lines
# changed since then, on a line of its own after the report.
#
# It keeps each table's history in the session: dump-resources-history tells
# it report by report, or slot by slot. "set dump-resources-record DIR" also
# writes each report's bytes into DIR, a recording: 0001.dump, 0002.dump and
# so on, plain dumps that the tool reads as any other. Its pretty-printers
# show a VESKResource and a table of 24 of them as the tool decodes them,
# wherever gdb prints a value: print, and an IDE's Variables view.
#
# Load it with "source /usr/share/dump-resources/gdb/dump-resources.py", in
# ~/.gdbinit or at the prompt, or with gdb -x; then "help dump-resources".
# This file only loads the package dump_resources_gdb beside it, which holds
# the code, a module per concern.

import importlib.util
import os
import sys


def load_package(here):
    """The package beside this file, loaded from there whatever else
    sys.path holds, once a session, and without writing its bytecode into
    the folder where it is installed."""
    name = 'dump_resources_gdb'
    if name not in sys.modules:
        found = importlib.util.spec_from_file_location(name, os.path.join(here, name, '__init__.py'))
        package = importlib.util.module_from_spec(found)
        sys.modules[name] = package
        writes = sys.dont_write_bytecode
        sys.dont_write_bytecode = True
        try:
            found.loader.exec_module(package)
        except BaseException:
            del sys.modules[name]
            raise
        finally:
            sys.dont_write_bytecode = writes
    sys.modules[name].load(here)


load_package(os.path.dirname(os.path.abspath(globals().get('__file__', ''))))
