# The timings of bench/gdb that run inside gdb, after the command's script
# (gdb/dump-resources.py) has loaded its package. The shell script passes,
# in the environment:
#
#   BENCH_GDB_CALLS    how many calls each median is of
#   BENCH_GDB_SCRATCH  a directory to write a dump into
#   BENCH_GDB_TOOL     the console tool
#   BENCH_GDB_STOPS    the tests' recording (tests/dumps.py), each dump with
#                      the tool's report beside it as NNNN.txt
#
# Each prints its figures on lines that start with "gdb: ".

import os
import statistics
import time

import dump_resources_gdb  # loaded by the command's script
import gdb
from dump_resources_gdb import tool
from dump_resources_gdb.history import TableHistory
from dump_resources_gdb.report import TABLE_BYTES, slot_lines

CALLS = int(os.environ['BENCH_GDB_CALLS'])
SCRATCH = os.environ['BENCH_GDB_SCRATCH']
TOOL = os.environ['BENCH_GDB_TOOL']


def median_ms(*commands):
    times = []
    for _ in range(CALLS):
        start = time.perf_counter()
        for command in commands:
            gdb.execute(command, to_string=True)
        times.append(1000 * (time.perf_counter() - start))
    return statistics.median(times)


def compare(table):
    address = int(gdb.parse_and_eval('&' + table))
    # The command with its comparison to the last report (each call but
    # the first compares), then without.
    command = median_ms('dump-resources ' + table)
    gdb.execute('set dump-resources-compare off')
    alone = median_ms('dump-resources ' + table)
    gdb.execute('set dump-resources-compare on')
    print('gdb: dump-resources %s, median of %d calls: %.2f ms with the line of what changed, %.2f ms '
          'without (set dump-resources-compare off)' % (table, CALLS, command, alone))
    dump = os.path.join(SCRATCH, 'resources.bin')
    two = median_ms('dump binary memory %s %d %d' % (dump, address, address + 1824),
                    'shell %s %s >/dev/null' % (TOOL, dump))
    print('gdb: dump-resources %s, median of %d calls: %.2f ms; dump binary memory then shell '
          'dump_resources: %.2f ms; ratio %.2f (goal: at most 1)' % (table, CALLS, command, two, command / two))


def history(reports):
    """A history of that many reports, the recording's five stops over and
    over, added as the command adds each; then the time that
    dump-resources-history takes to print it, whole and for one slot."""
    stops = os.environ['BENCH_GDB_STOPS']
    texts = [open(os.path.join(stops, name), encoding='latin-1').read()
             for name in sorted(os.listdir(stops)) if name.endswith('.txt')]
    table = TableHistory()
    start = time.perf_counter()
    for n in range(reports):
        table.add(slot_lines(texts[n % len(texts)]))
    added = 1000 * (time.perf_counter() - start)
    dump_resources_gdb.session().history.tables[0] = table
    dump_resources_gdb.session().history.last = 0
    whole = median_ms('dump-resources-history')
    slot = median_ms('dump-resources-history 13')
    lines = gdb.execute('dump-resources-history', to_string=True).count('\n')
    print('gdb: dump-resources-history of %d reports (%d lines), median of %d calls: %.1f ms; of slot 13: %.1f ms '
          '(goal: at most 1000 ms); the %d reports added in %.0f ms'
          % (reports, lines, CALLS, whole, slot, reports, added))


def printers(table):
    """A print of the table, its tool's run included, against
    dump-resources of it, a call of each in turn so that both meet the
    same machine; then a print of it unchanged, which runs nothing."""
    decoder = dump_resources_gdb.session().printers.decoder
    times = {'print ' + table: [], 'dump-resources ' + table: []}
    for _ in range(CALLS):
        for command, taken in times.items():
            decoder.tables.clear()
            decoder.slots.clear()
            start = time.perf_counter()
            gdb.execute(command, to_string=True)
            taken.append(1000 * (time.perf_counter() - start))
    fresh, command = (statistics.median(taken) for taken in times.values())
    gdb.execute('print ' + table, to_string=True)
    runs = []
    run = tool.run
    tool.run = lambda *args: runs.append(args) or run(*args)
    try:
        again = median_ms('print ' + table)
    finally:
        tool.run = run
    print('gdb: print %s, median of %d calls: %.2f ms, decoded anew; dump-resources %s, in turn with it: %.2f ms; '
          'ratio %.2f (goal: at most 1.2); printed again, unchanged: %.2f ms, %d runs of the tool (goal: none)'
          % (table, CALLS, fresh, table, command, fresh / command, again, len(runs)))


def live_read(table):
    """What a read while the target runs costs gdb's thread: of a table
    that has not changed, one read of its bytes; of one that has, two and
    the tool's run on them."""
    address = int(gdb.parse_and_eval('&' + table))
    inferior = gdb.selected_inferior()
    program = dump_resources_gdb.session().program.path()
    unchanged, changed = [], []
    for _ in range(CALLS):
        start = time.perf_counter()
        bytes(inferior.read_memory(address, TABLE_BYTES))
        unchanged.append(1000 * (time.perf_counter() - start))
        start = time.perf_counter()
        data = bytes(inferior.read_memory(address, TABLE_BYTES))
        bytes(inferior.read_memory(address, TABLE_BYTES))
        tool.run(program, data)
        changed.append(1000 * (time.perf_counter() - start))
    print('gdb: a read of %s while the target runs, median of %d: %.3f ms when it has not changed (one read), '
          '%.2f ms when it has (two reads and the tool\'s run)'
          % (table, CALLS, statistics.median(unchanged), statistics.median(changed)))


def blame(slot, passed, on):
    """The time from dump-resources-blame SLOT to its answer, which passes
    over passed writes of the same value, on a target that runs
    backwards (on names it); its median of CALLS, each from where the last
    left the target."""
    times = []
    for _ in range(CALLS):
        start = time.perf_counter()
        gdb.execute('dump-resources-blame %d' % slot, to_string=True)
        times.append(1000 * (time.perf_counter() - start))
    median = statistics.median(times)
    print('gdb: dump-resources-blame %d %s, past %d writes of the same value, median of %d: %.0f ms, %.3f ms a write'
          % (slot, on, passed, CALLS, median, median / passed))
