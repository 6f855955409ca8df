// @ts-check
// The Resource table view for VS Code: at every stop of a debug session
// whose adapter can read memory, it reads the target's resource table, the
// 1824 bytes of the expression in the setting dumpResources.table, and
// shows the report that the console tool dump_resources prints for them,
// with the slots that changed since the last stop marked, and the history
// of the session's stops; while the target runs, where the adapter can
// read it, the same table read live, each change shown. The decoder is the
// tool's own code, built to WebAssembly (decoder.js and decoder.wasm
// beside this file); the extension only carries the bytes to it and shows
// what it printed.
//
// Its parts, a module each: tracker.js follows each session's adapter;
// reader.js reads the table at a stop, live.js while the target runs;
// report.js, shared with the page, runs the decoder and groups, compares
// and tells its reports; sessions.js keeps each session's reports; view.js
// shows them; commands.js acts on them. Every failure becomes the view's
// one line; nothing is thrown into VS Code.
'use strict';
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');
const { registerCommands } = require('./commands.js');
const { decoder } = require('./report.js');
const { Sessions } = require('./sessions.js');
const { SessionTracker } = require('./tracker.js');
const { ReportView } = require('./view.js');

const VIEW = 'dumpResources.report';

// The decoder's module, compiled once, at the first report.
/** @type {Promise<WebAssembly.Module> | null} */
let compiled = null;
const tool = decoder({
    compiled: () => compiled || (compiled = WebAssembly.compile(fs.readFileSync(path.join(__dirname, 'decoder.wasm')))),
    create: require('./decoder.js'),
    // The tool's exit ends its run, not the extension host.
    quit: (/** @type {number} */ status, /** @type {unknown} */ toThrow) => { throw toThrow; },
});

/**
 * The tool's report of a table's bytes, as its stdout's text.
 * @param {Uint8Array} bytes
 */
async function decode(bytes) {
    const { out, status } = await tool.run(bytes);
    if (status !== 0)
        throw new Error(`the decoder failed (status ${status})`);
    return Buffer.from(out).toString('latin1');
}

/** @param {vscode.ExtensionContext} context */
function activate(context) {
    // The decoder made ready before the first stop; its failure is that
    // stop's to tell.
    tool.prepare();
    const sessions = new Sessions(decode);
    const view = new ReportView(context, sessions);
    /** @type {Map<string, SessionTracker>} each session's, by its id, while it lasts */
    const trackers = new Map();
    vscode.commands.executeCommand('setContext', 'dumpResources.comparing', true);
    context.subscriptions.push(
        vscode.window.registerWebviewViewProvider(VIEW, view),
        vscode.debug.registerDebugAdapterTrackerFactory('*', {
            createDebugAdapterTracker: (session) => {
                const tracker = new SessionTracker(session, {
                    stopped: (t, body) => { sessions.stopped(t, body).catch(() => {}); },
                    running: (t) => sessions.running(t),
                    exited: (t, body) => sessions.exited(t, body),
                    ended: (t) => {
                        trackers.delete(t.session.id);
                        sessions.ended(t.session);
                    },
                });
                trackers.set(session.id, tracker);
                return tracker.vscodeTracker();
            },
        }),
        vscode.debug.onDidChangeActiveDebugSession(() => sessions.activeChanged()),
        // An adapter in the extension host may end with no exit to track.
        vscode.debug.onDidTerminateDebugSession((session) => {
            trackers.delete(session.id);
            sessions.ended(session);
        }),
        // A setting takes effect at once, on the reads under way too.
        vscode.workspace.onDidChangeConfiguration((event) => {
            if (event.affectsConfiguration('dumpResources.liveInterval')) {
                sessions.intervalChanged(trackers);
                if (sessions.intervalRefused)
                    vscode.window.showWarningMessage(sessions.intervalRefused);
            }
        }),
        ...registerCommands(sessions, VIEW),
        sessions.changeEmitter, sessions.updateEmitter, view.showEmitter);
    // The API, for tests and scripts: latest() gives the last report of
    // the session shown (or, given a session's id, of that session), a
    // stop's or one read while the target ran, the slots that changed, or
    // the last stop's error, whether the target runs, and the history of
    // the session's reports; note() the line that the view shows beside
    // it; onDidChange fires with latest() when a report of the session
    // shown or the comparison has changed, and onDidShow when the view has
    // shown it, with the time it was painted.
    return { latest: (/** @type {string | undefined} */ id) => sessions.latest(id),
        note: (/** @type {string | undefined} */ id) => sessions.noteLine(id),
        onDidChange: sessions.onDidChange, onDidShow: view.onDidShow };
}

module.exports = { activate };
