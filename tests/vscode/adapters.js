// The debug adapters that the checks run the extension against, a row
// each: its debug type (declared in package.json), the command line that
// VS Code starts it with, where it debugs (the host's tests/target_memory;
// the MIPS board of tests/board under qemu, attached to over gdb's remote
// protocol; or the probe, the simulated Cortex-M3 of tests/probe behind
// OpenOCD, whose gdb server takes a second connection, which reads the
// target while it runs, and whose core runs no code, so that its one stop
// is a pause), and its launch or attach configuration; on the board,
// whether the adapter keeps the board halted at the attach (gdb's DAP), or
// sets it running (CDT's, as its attach is to a running target); whether
// it reads the target's memory while the target runs (readsRunning), or
// answers that it cannot; for an adapter that runs gdb, how it runs gdb
// commands at its start (gdbCommands), and whether its Variables view
// shows a pretty-printer's children (showsChildren: gdb/MI gives a value
// with children as "{...}"); the label of its debug type in the test
// extension's manifest (label); what a command typed in the Debug Console
// begins with for the adapter to pass it to gdb (console: CDT's ">"); and
// the file of what it answered to
// evaluate at a stop, in answers/ (answers), with whether those answers
// name the object that a pointer points into, and how far, for a pointer
// to bytes and for one to a slot (inside: { bytes, slots }). gdb
// 16 runs in a Debian 13 root, entered with bubblewrap; without one, its
// rows are skipped, and the suite says so.
//
// Run by node, for the checks written in Python, it prints as JSON the rows
// that run gdb, for the setup given as JSON, each with its command line and
// its configuration for the host's dumps or its board's socket, made to run
// the gdb commands given at its start:
//
//   node tests/vscode/adapters.js '{"setup": {...}, "dumps": [...],
//       "sockets": {TYPE: SOCKET}, "gdbCommands": [...]}'
'use strict';

/**
 * @param {any} setup the driver's, as session.js describes it
 */
function adapters(setup) {
    const inRoot = (command) => setup.gdbRoot && ['bwrap', '--bind', setup.gdbRoot, '/', '--proc', '/proc',
        '--dev', '/dev', '--tmpfs', '/tmp', '--bind', setup.scratch, setup.scratch, '--die-with-parent', ...command];
    const cdt = (script) => [setup.node, `${setup.cdt}/dist/${script}`];
    /** @param {string[]} commands */
    const initCommands = (commands) => ({ config: { initCommands: commands } });
    /** @param {string} gdb */
    const gdbDap = (gdb, commands = []) => inRoot([gdb, '-nx', ...commands.flatMap((c) => ['-ex', c]), '-i', 'dap']);
    return [
        { name: 'lldb-dap', type: 'lldb-dap', label: 'lldb-dap', start: [setup.lldbDap], on: 'host',
            readsRunning: false, answers: 'lldb-dap', inside: { bytes: false, slots: false },
            config: (dumps) => ({ request: 'launch', program: setup.target, args: dumps }) },
        { name: "Eclipse CDT's cdt-gdb-adapter with gdb", type: 'cdt-gdb', label: "Eclipse CDT's cdt-gdb-adapter",
            start: cdt('debugAdapter.js'), on: 'host', readsRunning: true, answers: 'cdt-gdb-adapter', console: '> ',
            inside: { bytes: true, slots: true }, showsChildren: false,
            config: (dumps) => ({ request: 'launch', program: setup.target, arguments: dumps.join(' '), gdb: 'gdb' }),
            gdbCommands: initCommands },
        { name: "cdt-gdb-adapter's target adapter with gdb-multiarch, on the board", type: 'gdbtarget',
            label: "cdt-gdb-adapter's target adapter", start: cdt('debugTargetAdapter.js'), on: 'board', console: '> ',
            haltsAtAttach: false, readsRunning: false, answers: 'cdt-gdb-adapter-board', inside: { bytes: true, slots: true },
            showsChildren: false,
            config: (socket) => ({ request: 'attach', program: setup.firmware, gdb: 'gdb-multiarch',
                target: { type: 'remote', parameters: [socket] } }),
            gdbCommands: initCommands },
        { name: "cdt-gdb-adapter's target adapter with auxiliaryGdb, through OpenOCD, on the probe",
            type: 'gdbtarget-probe', label: "cdt-gdb-adapter's target adapter, through OpenOCD",
            start: cdt('debugTargetAdapter.js'), on: 'probe', readsRunning: true,
            config: (probe) => ({ request: 'attach', program: probe.firmware, gdb: 'gdb-multiarch', auxiliaryGdb: true,
                target: { type: 'remote', parameters: [`127.0.0.1:${probe.port}`] } }) },
        { name: "gdb 16's own DAP", type: 'gdb-dap', label: "gdb's own DAP", start: gdbDap('gdb'), on: 'host', console: '',
            readsRunning: false, answers: 'gdb-dap', inside: { bytes: false, slots: true }, showsChildren: true,
            config: (dumps) => ({ request: 'launch', program: setup.target, args: dumps }),
            gdbCommands: (commands) => ({ start: gdbDap('gdb', commands) }) },
        { name: "gdb-multiarch 16's own DAP, on the board", type: 'gdb-dap-board', label: "gdb-multiarch's own DAP",
            start: gdbDap('gdb-multiarch'), on: 'board', console: '', haltsAtAttach: true, readsRunning: false,
            answers: 'gdb-dap-board', inside: { bytes: false, slots: true }, showsChildren: true,
            config: (socket) => ({ request: 'attach', program: setup.firmware, target: socket }),
            gdbCommands: (commands) => ({ start: gdbDap('gdb-multiarch', commands) }) },
    ];
}

if (require.main === module) {
    const { setup, dumps, sockets, gdbCommands } = JSON.parse(process.argv[2]);
    const rows = adapters(setup).filter((row) => row.gdbCommands && row.start).map((row) => {
        const made = row.gdbCommands(gdbCommands);
        const config = row.config(row.on === 'board' ? sockets[row.type] : dumps);
        return { name: row.name, type: row.type, on: row.on, console: row.console, haltsAtAttach: row.haltsAtAttach,
            showsChildren: row.showsChildren, start: made.start || row.start, config: { ...config, ...made.config } };
    });
    process.stdout.write(JSON.stringify(rows));
}

module.exports = { adapters };
