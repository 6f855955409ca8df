// The Resource table view for VS Code: at every stop of a debug session
// whose adapter can read memory, it reads the target's resource table, the
// 1824 bytes of the expression in the setting dumpResources.table, and
// shows the report that the console tool dump_resources prints for them.
// The decoder is the tool's own code, built to WebAssembly (decoder.js and
// decoder.wasm beside this file); this file only carries the bytes to it
// and shows what it printed, marking the slots whose report lines changed
// since the last stop.
//
// It watches each session's Debug Adapter Protocol messages: the
// initialize response says whether the adapter has readMemory, a stopped
// event starts a read (the top frame, as VS Code's stackTrace gives it;
// evaluate; readMemory), and anything that sets the target running drops a
// read under way. Nothing
// is read while the target runs. Every failure becomes the view's one line;
// nothing is thrown into VS Code.
'use strict';
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');

const TABLE_BYTES = 1824;
const VIEW = 'dumpResources.report';
// The requests that set the target running, which DAP does not always
// follow with a continued event.
const RUNNING = new Set(['continue', 'next', 'stepIn', 'stepOut', 'stepBack', 'reverseContinue', 'goto',
    'restartFrame', 'restart']);

// The decoder: its module compiled once; each report gets an instance of
// its own, as the table is zero only at a process's start.
const createDumpResources = require('./decoder.js');
const compiled = WebAssembly.compile(fs.readFileSync(path.join(__dirname, 'decoder.wasm')));
// Not awaited at activation: a failure here is the first report's to tell.
compiled.catch(() => {});

// The tool's report of the bytes, as its stdout's text.
async function decode(bytes) {
    const compiledModule = await compiled;
    const out = [];
    let failed;
    const notMade = new Promise((resolve, reject) => { failed = reject; });
    const tool = await Promise.race([notMade, createDumpResources({
        noInitialRun: true,
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(compiledModule, imports).then((made) => receive(made, compiledModule), failed);
            return {};
        },
        // The tool's exit ends its instance, not the extension host.
        quit(status, toThrow) { throw toThrow; },
        preRun: [(m) => m.FS.init(null, (c) => { if (c !== null) out.push(c); }, () => {})],
    })]);
    tool.FS.writeFile('/table', bytes);
    const status = tool.callMain(['/table']);
    if (status !== 0)
        throw new Error(`the decoder failed (status ${status})`);
    return Buffer.from(out).toString('latin1');
}

// A report in pieces, in its order, as a reader of the report groups its
// lines: { slot: N, text } for slot N's "Resource N" line and the owner
// line after it, { slot: null, text } for any other lines.
function reportPieces(report) {
    const pieces = [];
    let slot = null;
    for (const line of report.match(/[^\n]*\n|[^\n]+$/g) || []) {
        const start = /^Resource (\d+) : /.exec(line);
        if (start)
            slot = Number(start[1]);
        else if (slot === null || !line.startsWith('  owner: '))
            slot = null;
        const last = pieces[pieces.length - 1];
        if (last && last.slot === slot && !start)
            last.text += line;
        else
            pieces.push({ slot, text: line });
    }
    return pieces;
}

// A report's lines by slot: slots[N] is slot N's.
function slotLines(report) {
    const slots = [];
    for (const { slot, text } of reportPieces(report))
        if (slot !== null)
            slots[slot] = text;
    return slots;
}

// The slots whose lines differ between two reports.
function changedSlots(before, after) {
    const a = slotLines(before);
    const b = slotLines(after);
    const changed = [];
    for (let i = 0; i < Math.max(a.length, b.length); i++)
        if (a[i] !== b[i])
            changed.push(i);
    return changed;
}

function changedLine(changed) {
    if (changed === null)
        return '';
    if (changed.length === 0)
        return 'No slot changed since the last stop.';
    return `Changed since the last stop: ${changed.length > 1 ? 'slots' : 'slot'} ${changed.join(', ')}.`;
}

// An adapter's message, on one line.
function oneLine(error) {
    const text = String(error && error.message !== undefined ? error.message : error);
    return text.replace(/\s+/g, ' ').trim() || 'no reason given';
}

// Where evaluate says the table is. A pointer's or an address's value is
// the address that the result's text starts with: lldb-dap gives
// "0x0000555555558040" for &table and 0x0000555555558040 "..." for a
// pointer, whose memoryReference is where the pointer itself is; gdb gives
// "(T *) 0x20000000 <t>". Any other value (the table itself, which
// lldb-dap shows as a string and gdb as {...}) is where its
// memoryReference says.
function tableReference(expression, result) {
    const address = /^\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\)\s*)?(0x[0-9a-fA-F]+)\b/.exec(result.result || '');
    if (address)
        return canonical(address[1]);
    if (result.memoryReference)
        return canonical(result.memoryReference);
    throw new Error(`${expression} is not an address: ${oneLine(result.result || 'no value')}`);
}

// The adapter's readMemory of the table at reference: { memory } or
// { error }.
function readTable(session, reference) {
    return session.customRequest('readMemory', { memoryReference: reference, offset: 0, count: TABLE_BYTES })
        .then((memory) => ({ memory }), (error) => ({ error }));
}

// Whether a reference is an address, which stays the same memory from one
// stop to the next; an adapter's other references may not.
function isAddress(reference) {
    return /^0x[0-9a-f]+$/.test(reference);
}

// A reference that is an address, in one spelling, so that the table read
// through the array and through its address is one table.
function canonical(reference) {
    return /^0x[0-9a-fA-F]+$/.test(reference) ? `0x${BigInt(reference).toString(16)}` : reference;
}

// A debug session's state: whether its adapter reads memory, whether its
// target runs, its last report (for the comparison), its reads so far, what
// the last stop's read asked, and at a stop the top frame of each thread,
// as the first stackTrace response gives it, VS Code's or the view's own.
class Session {
    constructor(session) {
        this.session = session;
        this.readsMemory = undefined;
        this.reads = 0;
        this.last = null; // { reference, report } of the last report read
        this.address = null; // the table's address at the last stop, if one
        this.lastFrame = null; // { threadId, frameId, expression } of the last stop
        this.frames = new Map(); // threadId -> { promise, resolve }
        this.stackRequests = new Map(); // stackTrace request's seq -> threadId
    }

    // The top frame's id of a thread at this stop, or undefined.
    topFrame(threadId) {
        if (!this.frames.has(threadId)) {
            let resolve;
            const promise = new Promise((r) => { resolve = r; });
            this.frames.set(threadId, { promise, resolve });
        }
        return this.frames.get(threadId);
    }

    // What the adapter says: the stack traces of this stop.
    received(message) {
        if (message.type === 'response' && message.command === 'stackTrace') {
            const threadId = this.stackRequests.get(message.request_seq);
            this.stackRequests.delete(message.request_seq);
            const frames = message.success && message.body && message.body.stackFrames;
            if (threadId !== undefined && frames && frames.length > 0)
                this.topFrame(threadId).resolve(frames[0].id);
        }
    }

    // What the adapter is asked: a stack trace from the top.
    asked(message) {
        if (message.type === 'request' && message.command === 'stackTrace' && message.arguments &&
            !message.arguments.startFrame)
            this.stackRequests.set(message.seq, message.arguments.threadId);
    }

    // A stop, or the target set running: frames of before are gone.
    moved() {
        this.reads++;
        this.frames.clear();
        this.stackRequests.clear();
    }
}

class ResourceTable {
    constructor(context) {
        this.context = context;
        this.view = null;
        this.comparing = true;
        // What the view shows: the report and the slots that changed since
        // the report before it, or the one line that says why there is none.
        // session: the id of the session that it is of.
        this.state = { session: null, report: null, previous: null, error: null, note: '' };
        this.shown = 0;
        this.changeEmitter = new vscode.EventEmitter();
        this.showEmitter = new vscode.EventEmitter();
        vscode.commands.executeCommand('setContext', 'dumpResources.comparing', true);
    }

    // The API that activate returns, for tests and scripts.
    api() {
        return {
            latest: () => this.latest(),
            // Fires with latest() when it has changed: at a stop, and when
            // the comparison is turned off or on.
            onDidChange: this.changeEmitter.event,
            // Fires when the view has shown what latest() gives (at once
            // when the view is not open), with the time it was painted at:
            // milliseconds since the epoch, as performance.timeOrigin +
            // performance.now() tell them in any process of the machine.
            onDidShow: this.showEmitter.event,
        };
    }

    // What latest() gives.
    latest(changed = this.changed()) {
        return { report: this.state.report, changed, error: this.state.error };
    }

    changed() {
        const { report, previous } = this.state;
        return this.comparing && report !== null && previous !== null ? changedSlots(previous, report) : null;
    }

    tracker(session) {
        const state = new Session(session);
        return {
            onWillReceiveMessage: (message) => {
                if (message.type === 'request' && RUNNING.has(message.command))
                    this.running(state);
                state.asked(message);
            },
            onDidSendMessage: (message) => {
                state.received(message);
                if (message.type === 'response' && message.command === 'initialize')
                    state.readsMemory = Boolean(message.success && message.body && message.body.supportsReadMemoryRequest);
                else if (message.type === 'event' && message.event === 'stopped')
                    this.stopped(state, message.body || {}).catch(() => {});
                else if (message.type === 'event' && message.event === 'continued')
                    this.running(state);
            },
            onExit: () => this.ended(state),
            onError: () => {},
        };
    }

    running(state) {
        // A read under way is dropped, as the memory it reads may change.
        state.moved();
        if (this.state.session === state.session.id)
            this.update({ ...this.state, note: 'The target runs: this is the table at the last stop.' }, false);
    }

    ended(state) {
        state.moved();
        if (this.state.session === state.session.id)
            this.update({ ...this.state, note: 'The debug session has ended: this is the table at its last stop.' }, false);
    }

    async stopped(state, body) {
        state.moved();
        const read = state.reads;
        let outcome;
        try {
            const { reference, report } = await this.read(state, body, read);
            if (read !== state.reads)
                return;
            // The comparison is with the last report of the same table.
            const previous = state.last && state.last.reference === reference ? state.last.report : null;
            state.last = { reference, report };
            outcome = { session: state.session.id, report, previous, error: null, note: '' };
        } catch (error) {
            if (read !== state.reads)
                return;
            outcome = { session: state.session.id, report: null, previous: null, error: oneLine(error), note: '' };
        }
        this.update(outcome);
    }

    // Reads the table at a stop: { reference, report }, or throws the
    // reason in words. Each request goes through VS Code's window, which is
    // busiest just after a stop, so the view asks at once, before it knows
    // the stopped frame, what it asked at the last stop: the expression in
    // the frame of that id, and the memory at the table's address. Each
    // answer is taken when the stop's top frame has that id again and the
    // table that address, and asked for anew when not.
    async read(state, body, read) {
        const session = state.session;
        // Once the target runs, the read stops before its next request.
        const current = () => {
            if (read !== state.reads)
                throw new Error('the target runs');
        };
        if (state.readsMemory === false)
            throw new Error(`The debug adapter of this session (${session.type}) cannot read memory.`);
        const expression = vscode.workspace.getConfiguration('dumpResources', session.workspaceFolder).get('table');
        if (typeof expression !== 'string' || expression.trim() === '')
            throw new Error('The setting dumpResources.table names no table.');
        const evaluate = (frameId) => session.customRequest('evaluate', { expression, frameId, context: 'watch' })
            .then((result) => ({ result }), (error) => ({ error }));
        const last = state.lastFrame;
        const earlyResult = last && last.threadId === body.threadId && last.expression === expression
            ? evaluate(last.frameId) : null;
        const earlyMemory = state.address === null ? null : readTable(session, state.address);
        let threadId = body.threadId;
        if (threadId === undefined) {
            const threads = await session.customRequest('threads');
            threadId = threads.threads && threads.threads.length > 0 ? threads.threads[0].id : undefined;
        }
        current();
        let frameId;
        if (threadId !== undefined) {
            // VS Code asks for the stopped thread's stack too; the first
            // answer is taken. Without a frame, the expression is evaluated
            // globally.
            const frame = state.topFrame(threadId);
            session.customRequest('stackTrace', { threadId, startFrame: 0, levels: 1 }).then(
                (trace) => frame.resolve(trace.stackFrames && trace.stackFrames.length > 0 ? trace.stackFrames[0].id : undefined),
                () => frame.resolve(undefined));
            frameId = await frame.promise;
            current();
        }
        state.lastFrame = frameId === undefined ? null : { threadId, frameId, expression };
        const { result, error: notEvaluated } = await (earlyResult && frameId === last.frameId ? earlyResult : evaluate(frameId));
        if (notEvaluated)
            throw new Error(`Cannot evaluate ${expression}: ${oneLine(notEvaluated)}`);
        current();
        const reference = tableReference(expression, result);
        const { memory, error } = await (earlyMemory && reference === state.address ? earlyMemory : readTable(session, reference));
        state.address = isAddress(reference) ? reference : null;
        const cannotRead = (where, why) => new Error(`Cannot read the ${TABLE_BYTES} bytes of ${expression} at ${where}: ${why}`);
        if (error)
            throw cannotRead(reference, oneLine(error));
        const bytes = Buffer.from((memory && memory.data) || '', 'base64');
        if (bytes.length < TABLE_BYTES)
            throw cannotRead((memory && memory.address) || reference,
                `only ${bytes.length} ${bytes.length === 1 ? 'is' : 'are'} readable.`);
        current();
        return { reference, report: await decode(bytes.subarray(0, TABLE_BYTES)) };
    }

    // Shows state; news: whether latest() changes with it, or only the
    // view's note.
    update(state, news = true) {
        this.state = state;
        const changed = this.changed();
        if (news)
            this.changeEmitter.fire(this.latest(changed));
        this.post(changed);
    }

    // Sends the view what to show: the report's text in pieces
    // (reportPieces), with the slots to mark.
    post(changed = this.changed()) {
        const { report, error, note } = this.state;
        const seq = ++this.shown;
        if (!this.view) {
            this.showEmitter.fire(performance.timeOrigin + performance.now());
            return;
        }
        const pieces = report === null ? [] : reportPieces(report);
        const message = { seq, pieces, changed: changed || [], line: changedLine(changed), error, note };
        // A view disposed meanwhile takes no message; the next resolve
        // sends the state again.
        this.view.webview.postMessage(message).then(undefined, () => {});
    }

    resolveWebviewView(view) {
        this.view = view;
        const webview = view.webview;
        const media = vscode.Uri.joinPath(this.context.extensionUri, 'media');
        webview.options = { enableScripts: true, localResourceRoots: [media] };
        const script = webview.asWebviewUri(vscode.Uri.joinPath(media, 'view.js'));
        const style = webview.asWebviewUri(vscode.Uri.joinPath(media, 'view.css'));
        webview.html = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src ${webview.cspSource}; style-src ${webview.cspSource}">
<link rel="stylesheet" href="${style}">
</head>
<body>
<p id="status">No debug session has stopped yet. At each stop, this view shows the resource table of the target.</p>
<p id="line"></p>
<pre id="report"></pre>
<script src="${script}"></script>
</body>
</html>`;
        webview.onDidReceiveMessage((message) => {
            if (message && message.type === 'ready')
                this.post();
            else if (message && message.type === 'shown' && message.seq === this.shown)
                this.showEmitter.fire(message.at);
        });
        view.onDidDispose(() => {
            if (this.view === view)
                this.view = null;
        });
    }

    setComparing(on) {
        this.comparing = on;
        vscode.commands.executeCommand('setContext', 'dumpResources.comparing', on);
        this.update(this.state);
    }

    async copy() {
        if (this.state.report === null)
            return vscode.window.showInformationMessage('There is no report of the resource table to copy.');
        await vscode.env.clipboard.writeText(this.state.report);
    }

    // Saves the report as NAME.txt, NAME made of the table's expression;
    // a script may give the file's URI.
    async save(uri) {
        if (this.state.report === null)
            return vscode.window.showInformationMessage('There is no report of the resource table to save.');
        const report = this.state.report;
        if (!(uri instanceof vscode.Uri)) {
            const expression = String(vscode.workspace.getConfiguration('dumpResources').get('table') || '');
            const name = `${expression.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^[-.]+|-+$/g, '') || 'resources'}.txt`;
            const folder = vscode.workspace.workspaceFolders && vscode.workspace.workspaceFolders[0];
            uri = await vscode.window.showSaveDialog({
                defaultUri: folder ? vscode.Uri.joinPath(folder.uri, name) : undefined,
                filters: { Text: ['txt'] },
                title: 'Save the report of the resource table',
            });
            if (!uri)
                return undefined;
        }
        try {
            await vscode.workspace.fs.writeFile(uri, Buffer.from(report, 'latin1'));
        } catch (error) {
            vscode.window.showErrorMessage(`Cannot save the report as ${uri.fsPath}: ${oneLine(error)}`);
        }
        return undefined;
    }
}

function activate(context) {
    const table = new ResourceTable(context);
    context.subscriptions.push(
        vscode.window.registerWebviewViewProvider(VIEW, table),
        vscode.debug.registerDebugAdapterTrackerFactory('*', { createDebugAdapterTracker: (session) => table.tracker(session) }),
        vscode.commands.registerCommand('dumpResources.show', () => vscode.commands.executeCommand(`${VIEW}.focus`)),
        vscode.commands.registerCommand('dumpResources.copy', () => table.copy()),
        vscode.commands.registerCommand('dumpResources.save', (uri) => table.save(uri)),
        vscode.commands.registerCommand('dumpResources.compareOff', () => table.setComparing(false)),
        vscode.commands.registerCommand('dumpResources.compareOn', () => table.setComparing(true)),
        table.changeEmitter, table.showEmitter);
    return table.api();
}

// tableReference, for the checks: what each adapter's evaluate gives.
module.exports = { activate, tableReference };
