"""The MIPS boards of tests/board under qemu, for the checks in Python that
attach to them through each adapter of tests/vscode/adapters.js that does;
and the simulated Cortex-M3 of tests/probe behind OpenOCD."""

import os
import re
import shutil
import signal
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def boards(scratch, node, pids):
    """The firmware, built as tests/board/board.sh builds it, and a board
    that runs it, halted at reset, for each adapter of tests/vscode/adapters.js
    that attaches to a board: their gdb stubs' sockets, by the adapter's debug
    type, and the console tool's inputs for the reports at their stops (a
    zero table, the sample, examples/changed.dump). Each qemu's pid goes to
    pids as it starts."""
    board = os.path.join(scratch, 'board')
    os.makedirs(board)
    script = os.path.join(HERE, 'board', 'board.sh')
    subprocess.run(['bash', '-c', '. "$1" && board_firmware "$2"', 'board', script, board], check=True)
    firmware = os.path.join(board, 'firmware.elf')
    kinds = subprocess.run([node, '-p', 'require(process.argv[1]).adapters({})'
                            '.filter((row) => row.on === "board").map((row) => row.type).join(" ")',
                            os.path.join(HERE, 'vscode', 'adapters.js')],
                           check=True, stdout=subprocess.PIPE, text=True).stdout.split()
    sockets = {}
    for kind in kinds:
        sockets[kind] = os.path.join(board, kind + '.sock')
        started = subprocess.run(['bash', '-c', '. "$1" && board_start "$2" "$3" && echo "$board_pid" &&'
                                  ' board_wait "$3" "$board_pid"', 'board', script, firmware, sockets[kind]],
                                 stdout=subprocess.PIPE, text=True)
        if started.stdout.strip():
            pids.append(int(started.stdout))
        if started.returncode != 0:
            raise SystemExit('the board for %s did not start' % kind)
    zero = os.path.join(board, 'zero.dump')
    with open(zero, 'wb') as f:
        f.write(bytes(1824))
    return firmware, sockets, [zero, os.path.join(board, 'sample.dump'), os.path.join(board, 'changed.dump')]


def stop_boards(pids):
    """Kills the qemus of pids."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


PATIENCE_S = 60
# A freestanding Cortex-M3 image from the armhf cross compiler: no ARM
# bare-metal toolchain is needed for a symbol and a vector table.
CORTEX_M3 = ['arm-linux-gnueabihf-gcc', '-mcpu=cortex-m3', '-mthumb', '-mfloat-abi=soft', '-g', '-O0', '-nostdlib',
             '-ffreestanding', '-static', '-e', 'reset', '-Wl,--section-start=.vectors=0',
             '-Wl,--section-start=.text=0x100', '-Wl,--section-start=.bss=0x20000400', '-Wl,--build-id=none']


def probe_missing():
    """What the probe needs and this machine lacks, or None."""
    missing = [tool for tool in ('openocd', CORTEX_M3[0], 'gdb-multiarch') if shutil.which(tool) is None]
    return ', '.join(missing) or None


def wait_for(what, done, pid):
    """Waits, within the patience, for done() while process pid lives."""
    start = time.monotonic()
    while not done():
        if time.monotonic() - start > PATIENCE_S:
            raise SystemExit('waited %d s for %s' % (PATIENCE_S, what))
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            raise SystemExit('%s: its process ended' % what)
        time.sleep(0.05)


def probe(scratch, initial, pids):
    """The simulated Cortex-M3 (tests/probe/probe.py), its table holding
    the dump initial, and OpenOCD on it, each started (their pids go to
    pids): its firmware, the port of OpenOCD's gdb server on 127.0.0.1,
    the FIFOs whose bytes the probe writes into the table whole and torn,
    and that faults its reads, OpenOCD's log, and the probe's, which says
    each torn read, and the pids of the probe and of OpenOCD."""
    folder = os.path.join(scratch, 'probe')
    os.makedirs(folder)
    firmware = os.path.join(folder, 'firmware.elf')
    subprocess.run(CORTEX_M3 + ['-o', firmware, os.path.join(HERE, 'probe', 'firmware.c')], check=True)
    symbols = subprocess.run(['arm-linux-gnueabihf-nm', firmware], check=True, stdout=subprocess.PIPE, text=True)
    table = re.search(r'^([0-9a-f]+) B __resources$', symbols.stdout, re.M).group(1)
    sock, feed, torn, fault, log, said = (os.path.join(folder, name) for name in
                                          ('probe.sock', 'feed', 'torn', 'fault', 'openocd.log', 'probe.log'))
    for fifo in (feed, torn, fault):
        os.mkfifo(fifo)
    with open(said, 'w') as out:
        simulated = subprocess.Popen(['/usr/bin/python3', os.path.join(HERE, 'probe', 'probe.py'), sock, feed, torn,
                                      fault, '0x' + table, '1824', initial], stdout=out)
    pids.append(simulated.pid)
    wait_for('the probe\'s socket', lambda: os.path.exists(sock), simulated.pid)
    with open(log, 'w') as out:
        openocd = subprocess.Popen(['openocd', '-f', os.path.join(HERE, 'probe', 'openocd.cfg')], stdout=out,
                                   stderr=subprocess.STDOUT, env=dict(os.environ, PROBE_SOCKET=sock))
    pids.append(openocd.pid)

    def port():
        with open(log) as f:
            found = re.search(r'Listening on port (\d+) for gdb connections', f.read())
        return found and int(found.group(1))
    wait_for('OpenOCD\'s gdb server (%s)' % log, port, openocd.pid)
    return {'firmware': firmware, 'port': port(), 'feed': feed, 'torn': torn, 'fault': fault, 'log': log, 'said': said,
            'pid': simulated.pid, 'openocd': openocd.pid}
