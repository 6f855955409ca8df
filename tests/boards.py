"""The MIPS boards of tests/board under qemu, for the checks in Python that
attach to them through each adapter of tests/vscode/adapters.js that does."""

import os
import signal
import subprocess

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
