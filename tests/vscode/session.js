// What the checks and the benchmark do in VS Code: wait for an event, set
// the table's expression, start, resume and end debug sessions, and ask
// the test's driver (tests/vscode_test.py) for what only it can do, from
// the browser: read the view's own document, take a screenshot. The driver
// gives what they need in the JSON file DUMP_RESOURCES_VSCODE_SETUP:
//
//   lldbDap   the debug adapter      target, dumps   the program and its dumps
//   slotWriters, gdbScript, tool   tests/slot_writers.cpp's program, the gdb
//             command's script and the console tool, for its watch
//   changes   the slots that changed at each dump, null for the first
//   historyLines  the history's lines for those changes (tests/dumps.py)
//   fifo      the FIFO               html            a dump whose path spells HTML
//   liveFifo  the FIFO from which the target, run with --live, takes the
//             tables that it writes while it runs
//   reports   the console tool's report of each dump, then of html, in files
//   boards, boardReports, firmware   the boards' sockets, reports, program
//   mocha     where mocha is         results   where its report goes (JSON)
//   asks      where to ask the driver: NAME.ask, answered by NAME.json
//   canary    the text of an error that index.js leaves unhandled, which
//             the driver must find reported, as the extension's would be
//   scratch   a directory
//   bench     with a count, the benchmark instead of the checks: that many
//             stops, whose times (ms, a tab-separated line a stop) go to
//             the file bench_out; then, with soak, the live reads over
//             that many seconds, the History held to soakLimit reports
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');

const setup = JSON.parse(fs.readFileSync(process.env.DUMP_RESOURCES_VSCODE_SETUP, 'utf8'));
const PATIENCE_MS = 60000;
// The table's expression where each adapter debugs.
const TABLE = { host: 'resourceTable', board: '__resources', probe: '__resources' };

// Resolves with the first value that event gives and that pass takes,
// within the patience.
function next(event, what, pass = () => true) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            listener.dispose();
            reject(new Error(`waited ${PATIENCE_MS / 1000} s for ${what}`));
        }, PATIENCE_MS);
        const listener = event((value) => {
            if (!pass(value))
                return;
            clearTimeout(timer);
            listener.dispose();
            resolve(value);
        });
    });
}

// Resolves with the body of the next event of that name that an adapter
// of that debug type sends, within the patience.
function nextEvent(type, event, what) {
    const seen = new vscode.EventEmitter();
    const tracker = vscode.debug.registerDebugAdapterTrackerFactory(type, {
        createDebugAdapterTracker: () => ({
            onDidSendMessage: (m) => {
                if (m.type === 'event' && m.event === event)
                    seen.fire(m.body || {});
            },
        }),
    });
    return next(seen.event, what).finally(() => {
        tracker.dispose();
        seen.dispose();
    });
}

async function setTable(expression) {
    await vscode.workspace.getConfiguration('dumpResources').update('table', expression, vscode.ConfigurationTarget.Global);
}

// Sets the milliseconds between the reads while the target runs, from its
// next run on; undefined, the default.
async function setLiveInterval(ms) {
    await vscode.workspace.getConfiguration('dumpResources').update('liveInterval', ms, vscode.ConfigurationTarget.Global);
}

// The time now, in milliseconds since the epoch, as any process of the
// machine tells it.
const now = () => performance.timeOrigin + performance.now();

// Starts a session of target_memory on the dumps through lldb-dap;
// resolves with the session and latest() at its first stop.
async function launch(api, name, dumps) {
    const stop = next(api.onDidChange, `the first stop of ${name}`);
    const started = next(vscode.debug.onDidStartDebugSession, `${name} to start`);
    const ok = await vscode.debug.startDebugging(undefined,
        { type: 'lldb-dap', request: 'launch', name, program: setup.target, args: dumps });
    assert.ok(ok, `${name} did not start`);
    return { session: await started, latest: await stop };
}

// Sets the target running to its next stop.
async function resumeTarget(session) {
    const { threads } = await session.customRequest('threads');
    await session.customRequest('continue', { threadId: threads[0].id });
}

// Resolves with latest() at the next stop.
async function resume(api, session, what) {
    const stop = next(api.onDidChange, what);
    await resumeTarget(session);
    return stop;
}

// Resolves with latest() at the next change, the time of the change (the
// extension's report made, before the view has it) and the time at which
// the view painted it. The view shows other things too (its first page, a
// note that the target runs): this is its showing of what the change gave.
function nextShown(api, what) {
    return next(api.onDidChange, what).then((latest) => {
        const made = now();
        return next(api.onDidShow, `${what} shown`).then((at) => ({ latest, made, at }));
    });
}

// Resolves with latest() at the next stop, once the view has shown it.
async function resumeShown(api, session, what) {
    const shown = nextShown(api, what);
    await resumeTarget(session);
    return (await shown).latest;
}

async function end(session) {
    const ended = next(vscode.debug.onDidTerminateDebugSession, `${session.name} to end`, (s) => s.id === session.id);
    await vscode.debug.stopDebugging(session);
    await ended;
}

// Starts a session of an adapter of adapters.js: on the host, of
// target_memory on the dumps; on the board, attached to its own board; on
// the probe, attached through OpenOCD.
async function startAdapter(row, dumps) {
    const started = next(vscode.debug.onDidStartDebugSession, `${row.name} to start`);
    const where = { host: dumps, board: setup.boards[row.type], probe: setup.probe }[row.on];
    const config = { type: row.type, name: row.name, ...row.config(where) };
    assert.ok(await vscode.debug.startDebugging(undefined, config), `${row.name} did not start`);
    return started;
}

// Starts a session of an adapter of adapters.js that runs after one stop:
// on the host, target_memory --live, at its first dump (with unmap, its
// table in pages of its own, unmapped once the feed closes); the probe,
// paused once the attach has set it running. Resolves with the session and
// latest() at that stop; feed is where the running target takes the
// tables that it writes; threadId, the probe's, which its adapter names
// only as it runs.
async function startLive(api, row, unmap = false) {
    const stop = next(api.onDidChange, `${row.name}: its first stop`);
    const running = row.on === 'probe' && nextEvent(row.type, 'continued', `${row.name} to run`);
    const session = await startAdapter(row, ['--live', setup.liveFifo, ...(unmap ? ['--unmap'] : []), setup.dumps[0]]);
    const threadId = running ? (await running).threadId : undefined;
    if (running)
        await session.customRequest('pause', { threadId });
    return { session, latest: await stop, feed: row.on === 'probe' ? setup.probe.feed : setup.liveFifo, threadId };
}

// Sets a target that startLive stopped running; resolves with its feed,
// open for writing.
async function resumeFed(session, feed) {
    const opened = fs.promises.open(feed, 'w');
    await resumeTarget(session);
    return opened;
}

// Ends a session that startLive began, its feed open: the host's target
// ends as the feed closes; the probe is detached.
async function endLive(row, session, fifo) {
    const ended = next(vscode.debug.onDidTerminateDebugSession, `${row.name} to end`, (s) => s.id === session.id);
    await fifo.close();
    if (row.on !== 'host')
        await vscode.debug.stopDebugging(session);
    await ended;
}

// Ends a session whose target was killed: cdt-gdb-adapter then answers
// VS Code's disconnect and goes on running, so that the session would
// never end; its adapter, the newest of its row's, is stopped, as a user
// would have to stop it.
async function endGone(row, session) {
    const ended = next(vscode.debug.onDidTerminateDebugSession, `${row.name} to end`, (s) => s.id === session.id);
    await vscode.debug.stopDebugging(session);
    execFileSync('pkill', ['-n', '-f', row.start.slice(1).join(' ')]);
    await ended;
}

// Ends a session of an adapter of adapters.js: on the host, the target run
// to its end, as a user lets it (CDT's adapter, asked to stop a launched
// target, was seen not to end within a minute); on the board, detached.
async function finish(row, session) {
    if (row.on !== 'host')
        return end(session);
    const ended = next(vscode.debug.onDidTerminateDebugSession, `${row.name} to end`, (s) => s.id === session.id);
    await resumeTarget(session);
    await ended;
}

// Asks the driver for what only the browser can do, and resolves with its
// answer: "view" reads what the view's own document shows (its report's
// text, the slots marked, its lines, its history); "view-click-I" first
// chooses the history's line I; "view-slot-S" first chooses slot S's
// history; "view-short" reads it 130 pixels high, and whether the line
// above the report and its first changed slot are in sight;
// "screenshot-NAME" takes the side bar's picture.
let asked = 0;
async function askDriver(request) {
    const name = `${++asked}-${request}`;
    const answer = path.join(setup.asks, `${name}.json`);
    fs.writeFileSync(path.join(setup.asks, `${name}.ask`), '');
    for (const start = Date.now(); !fs.existsSync(answer); await new Promise((r) => setTimeout(r, 50)))
        assert.ok(Date.now() - start < PATIENCE_MS, `the driver did not answer ${name} in ${PATIENCE_MS / 1000} s`);
    return JSON.parse(fs.readFileSync(answer, 'utf8'));
}

// Resolves with what the view shows, once pass takes it, asking the
// driver again until then, within the patience.
async function viewShows(pass, what) {
    for (const start = Date.now(); ;) {
        const view = await askDriver('view');
        if (pass(view))
            return view;
        assert.ok(Date.now() - start < PATIENCE_MS, `waited ${PATIENCE_MS / 1000} s for the view to show ${what}: ` +
            `it shows "${view.status}"`);
    }
}

// The extension under test, activated: its API.
async function extensionApi() {
    const extension = vscode.extensions.getExtension('dump-resources.dump-resources');
    assert.ok(extension, 'the extension dump-resources.dump-resources is not installed');
    return { extension, api: await extension.activate() };
}

module.exports = {
    setup, PATIENCE_MS, TABLE, next, now, setTable, setLiveInterval, launch, resumeTarget, resume, nextShown, resumeShown,
    end, endGone, startAdapter, startLive, resumeFed, endLive, finish,
    askDriver, viewShows, extensionApi,
};
