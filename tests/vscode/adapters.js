// The debug adapters that the checks run the extension against, a row
// each: its debug type (declared in package.json), the command line that
// VS Code starts it with, where it debugs (the host's tests/target_memory,
// or the MIPS board of tests/board under qemu, attached to over gdb's
// remote protocol), and its launch or attach configuration; on the board,
// whether the adapter keeps the board halted at the attach (gdb's DAP), or
// sets it running (CDT's, as its attach is to a running target). gdb 16 runs
// in a Debian 13 root, entered with bubblewrap; without one, its rows are
// skipped, and the suite says so.
'use strict';

/**
 * @param {any} setup the driver's, as session.js describes it
 */
function adapters(setup) {
    const inRoot = (command) => setup.gdbRoot && ['bwrap', '--bind', setup.gdbRoot, '/', '--proc', '/proc',
        '--dev', '/dev', '--tmpfs', '/tmp', '--bind', setup.scratch, setup.scratch, '--die-with-parent', ...command];
    const cdt = (script) => [setup.node, `${setup.cdt}/dist/${script}`];
    return [
        { name: 'lldb-dap', type: 'lldb-dap', start: [setup.lldbDap], on: 'host',
            config: (dumps) => ({ request: 'launch', program: setup.target, args: dumps }) },
        { name: "Eclipse CDT's cdt-gdb-adapter with gdb", type: 'cdt-gdb', start: cdt('debugAdapter.js'), on: 'host',
            config: (dumps) => ({ request: 'launch', program: setup.target, arguments: dumps.join(' '), gdb: 'gdb' }) },
        { name: "cdt-gdb-adapter's target adapter with gdb-multiarch, on the board", type: 'gdbtarget',
            start: cdt('debugTargetAdapter.js'), on: 'board', haltsAtAttach: false,
            config: (socket) => ({ request: 'attach', program: setup.firmware, gdb: 'gdb-multiarch',
                target: { type: 'remote', parameters: [socket] } }) },
        { name: "gdb 16's own DAP", type: 'gdb-dap', start: inRoot(['gdb', '-nx', '-i', 'dap']), on: 'host',
            config: (dumps) => ({ request: 'launch', program: setup.target, args: dumps }) },
        { name: "gdb-multiarch 16's own DAP, on the board", type: 'gdb-dap-board',
            start: inRoot(['gdb-multiarch', '-nx', '-i', 'dap']), on: 'board', haltsAtAttach: true,
            config: (socket) => ({ request: 'attach', program: setup.firmware, target: socket }) },
    ];
}

module.exports = { adapters };
