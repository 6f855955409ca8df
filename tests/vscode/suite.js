// The VS Code extension's checks, run by VS Code's test runner in the
// extension host, beside the extension installed from its .vsix. They debug
// tests/target_memory.cpp through lldb-dap: its table is a dump of the
// tests' recording at each stop (tests/dumps.py), then, through a FIFO that
// the target blocks on while it runs, a table elsewhere in its memory. The
// test's driver (tests/vscode_test.py) gives what they need in the JSON
// file DUMP_RESOURCES_VSCODE_SETUP:
//
//   lldbDap   the debug adapter      target, dumps   the program and its dumps
//   changes   the slots that changed at each dump, null for the first
//   historyLines  the history's lines for those changes (tests/dumps.py)
//   fifo      the FIFO               html            a dump whose path spells HTML
//   reports   the console tool's report of each dump, then of html, in files
//   log       where each check's line goes; the last says "passed"
//   shots     where to ask the driver for screenshots ("NAME.ready", then
//             it writes NAME.png and NAME.done) and for what the view's own
//             document shows ("view-...": NAME.json); scratch: a directory
//   bench     with a count, the benchmark instead: that many stops, whose
//             times (ms, as JSON) go to the file bench_out
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');
const { adapters } = require('./adapters.js');

const setup = JSON.parse(fs.readFileSync(process.env.DUMP_RESOURCES_VSCODE_SETUP, 'utf8'));
const PATIENCE_MS = 60000;
const say = (line) => fs.appendFileSync(setup.log, `${line}\n`);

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

async function setTable(expression) {
    await vscode.workspace.getConfiguration('dumpResources').update('table', expression, vscode.ConfigurationTarget.Global);
}

// Starts a session of target_memory on the dumps; resolves with the
// session and latest() at its first stop.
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

async function end(session) {
    const ended = next(vscode.debug.onDidTerminateDebugSession, `${session.name} to end`, (s) => s.id === session.id);
    await vscode.debug.stopDebugging(session);
    await ended;
}

function expect(what, got, want) {
    assert.deepStrictEqual(got, want, what);
    say(`ok: ${what}`);
}

async function screenshot(name) {
    const ready = path.join(setup.shots, `${name}.ready`);
    const done = path.join(setup.shots, `${name}.done`);
    fs.writeFileSync(ready, '');
    for (const start = Date.now(); !fs.existsSync(done); await new Promise((r) => setTimeout(r, 100)))
        assert.ok(Date.now() - start < PATIENCE_MS, `no screenshot ${name} after ${PATIENCE_MS / 1000} s`);
    say(`ok: screenshot ${name}`);
}

// The window for the screenshots: the view alone in the side bar, which
// the driver widens.
async function layOut() {
    const views = ['variablesView', 'watchExpressionsView', 'callStackView', 'breakPointsView'];
    const commands = ['workbench.action.closeAuxiliaryBar', 'workbench.action.closePanel', 'workbench.action.closeAllEditors',
        ...views.map((view) => `workbench.debug.${view}.removeView`),
        'dumpResources.show'];
    for (const command of commands)
        await vscode.commands.executeCommand(command).then(undefined, (e) => say(`(${command}: ${e.message})`));
}

async function theme(name) {
    await vscode.workspace.getConfiguration('workbench').update('colorTheme', name, vscode.ConfigurationTarget.Global);
}

// Where the table is, or the one line that refuses it, from what each
// adapter answered to evaluate at a stop: tests/dap_answers.py recorded
// the answers in answers/ (on the host, tests/target_memory; on the board,
// its firmware), an adapter a file. Each row is an expression and what the
// view takes of it, with the address at the target's pointer width, or
// its line; each applies to every adapter of its kind.
const HOST = '0x555555558080';
// The lines that refuse what is no table, or that name an expression that
// does not exist: the same from the recorded answers and at a live stop.
const REFUSALS = {
    'no_such_table': /^Cannot evaluate no_such_table: \S/,
    '&stops': /^&stops points to int, 4 bytes, not to the table, a slot or bytes; cast it, or give the address$/,
    'resourceTable[3]':
        /^resourceTable\[3\] is a one-byte unsigned char, not an address; give the table, a pointer to it or its address$/,
    'resourceSlots[3]': /^resourceSlots\[3\] is a ResourceSlot, not the table, a pointer to it or an address$/,
    '__resources[3]': /^__resources\[3\] is a struct VESKResource, not the table, a pointer to it or an address$/,
};
const LOCATED = {
    host: [['lldb-dap', 'cdt-gdb-adapter', 'gdb-dap'], [
        ['resourceTable', HOST],
        ['resourceTablePointer', HOST],
        ['resourceTablePointer + 4', '0x555555558084'],
        ['resourceSlots', HOST],
        ['stops', '0x1'],
        ['(unsigned char *)16', '0x10'],
        ...['no_such_table', '&stops', 'resourceTable[3]', 'resourceSlots[3]'].map((e) => [e, REFUSALS[e]]),
    ]],
    board: [['cdt-gdb-adapter-board', 'gdb-dap-board'], [
        ['__resources', '0x80101000'],
        ['&__resources', '0x80101000'],
        ['(unsigned char *)&__resources', '0x80101000'],
        ['__resources[3]', REFUSALS['__resources[3]']],
    ]],
};

async function checkLocated(reader) {
    let count = 0;
    for (const [adapters, rows] of Object.values(LOCATED)) {
        for (const adapter of adapters) {
            const answers = JSON.parse(fs.readFileSync(path.join(__dirname, 'answers', `${adapter}.json`), 'utf8'));
            const answer = (expression) => {
                assert.ok(expression in answers, `${adapter}: no recorded answer to ${expression}`);
                const { error, ...result } = answers[expression];
                return reader.evaluated(expression, error ? { error: new Error(error) } : { result });
            };
            const pointerBytes = Number(answers['sizeof(void *)'].result);
            for (const [expression, want] of rows) {
                let got;
                try {
                    got = reader.canonical(await reader.locate(expression, answer(expression), async (e) => answer(e)),
                        pointerBytes);
                } catch (error) {
                    got = error.message;
                }
                if (want instanceof RegExp)
                    assert.match(got, want, `${adapter}, ${expression}`);
                else
                    assert.strictEqual(got, want, `${adapter}, ${expression}`);
                count++;
            }
        }
    }
    say(`ok: where the table is, or why not, from ${count} answers that the adapters gave`);
}

// What the view's own document shows, as the driver reads it there: its
// report's text, the slots marked, its lines, its history. what names the
// request: "view", "view-click-I" (the history's line I chosen first) or
// "view-slot-S" (slot S's history chosen first).
let asked = 0;
async function viewShows(what = 'view') {
    const name = `${what}-${++asked}`;
    const ready = path.join(setup.shots, `${name}.ready`);
    const done = path.join(setup.shots, `${name}.done`);
    fs.writeFileSync(ready, '');
    for (const start = Date.now(); !fs.existsSync(done); await new Promise((r) => setTimeout(r, 50)))
        assert.ok(Date.now() - start < PATIENCE_MS, `the view not read after ${PATIENCE_MS / 1000} s`);
    return JSON.parse(fs.readFileSync(path.join(setup.shots, `${name}.json`), 'utf8'));
}

// The slots whose lines differ between two reports, by the tests' own
// grouping of a report's lines.
function differing(a, b) {
    const lines = (report) => {
        const slots = [];
        let slot = null;
        for (const line of report.split(/(?<=\n)/)) {
            const m = /^Resource (\d+) : /.exec(line);
            if (m)
                slots[slot = Number(m[1])] = line;
            else if (slot !== null && line.startsWith('  owner: '))
                slots[slot] += line;
            else
                slot = null;
        }
        return slots;
    };
    const [x, y] = [lines(a), lines(b)];
    return Array.from({ length: 24 }, (_, i) => i).filter((i) => x[i] !== y[i]);
}

async function checks(api, extension) {
    await checkLocated(require(path.join(extension.extensionPath, 'reader.js')));
    const reports = setup.reports.map((file) => fs.readFileSync(file, 'latin1'));
    const changes = setup.changes;
    const dumps = setup.dumps.map((file) => fs.readFileSync(file));
    await setTable('resourceTable');
    // The recording's five stops, then, from the sixth on, the table
    // elsewhere, read from the FIFO.
    let { session, latest } = await launch(api, 'target_memory', ['--move-at', String(dumps.length + 1), ...setup.dumps, setup.fifo]);
    const history = [{ stop: 1, changed: null }];
    expect('the first stop: the report of the first dump, nothing marked, the first of its history', latest,
        { report: reports[0], changed: null, error: null, history });

    // Through a pointer to it, which lldb-dap gives as an address and
    // the text of the bytes there.
    await setTable('resourceTablePointer');
    // The view open, so that what it shows is waited for.
    const opened = next(api.onDidShow, 'the view to open');
    await vscode.commands.executeCommand('dumpResources.show');
    await opened;
    const shown = next(api.onDidShow, 'the view to show the second stop');
    latest = await resume(api, session, 'the second stop');
    history.push({ stop: 2, changed: changes[1] });
    expect('the second stop, through a pointer: the second dump, its changed slots marked', latest,
        { report: reports[1], changed: changes[1], error: null, history });
    await shown;
    let view = await viewShows();
    expect('the view: the report byte for byte, exactly the changed slots marked, the line of what changed',
        [view.text, view.marked, view.line, view.elements, view.dimmed],
        [reports[1], changes[1], 'Changed since the last stop: slots 3, 12.', 0, false]);
    expect('the view at the side bar\'s default width: every line wraps, none scrolls sideways', view.sideways, 0);
    expect('the view: its history, the last report current', [view.history, view.current],
        [setup.historyLines.slice(0, 2), 1]);
    await layOut();
    await theme('Default Light Modern');
    await screenshot('light');
    await theme('Default Dark Modern');
    await screenshot('dark');

    const saved = vscode.Uri.file(path.join(setup.scratch, 'saved.txt'));
    await vscode.commands.executeCommand('dumpResources.save', saved);
    expect('the report saved', fs.readFileSync(saved.fsPath, 'latin1'), reports[1]);

    let changed = next(api.onDidChange, 'the comparison off');
    await vscode.commands.executeCommand('dumpResources.compareOff');
    expect('the comparison off: nothing marked', await changed, { report: reports[1], changed: null, error: null, history });
    changed = next(api.onDidChange, 'the comparison on');
    await vscode.commands.executeCommand('dumpResources.compareOn');
    expect('the comparison on again', (await changed).changed, changes[1]);

    // Through its address, which lldb-dap gives as text: the same table.
    await setTable('&resourceTable');
    latest = await resume(api, session, 'the third stop');
    history.push({ stop: 3, changed: [] });
    expect('the third stop, through &: changes that the report does not show mark nothing', latest,
        { report: reports[2], changed: [], error: null, history });

    // Another table, at another address: its first report, compared with
    // nothing; then the table again, compared with its own last report.
    await setTable('resourceTablePointer + 4');
    latest = await resume(api, session, 'the fourth stop');
    history.push({ stop: 4, changed: null });
    expect('another table, at another address: not compared with this one', [latest.changed, latest.history],
        [null, history]);
    await setTable('resourceTable');
    latest = await resume(api, session, 'the fifth stop');
    history.push({ stop: 5, changed: differing(reports[2], reports[4]) });
    expect('the table again: compared with its own last report, not the other table\'s', latest,
        { report: reports[4], changed: differing(reports[2], reports[4]), error: null, history });

    // A report of before, chosen in the history: compared with the stop
    // before it; a slot's lines at each stop where they changed.
    view = await viewShows('view-click-1');
    expect('the history\'s second line chosen: its report, compared with the stop before it',
        [view.text, view.marked, view.current], [reports[1], changes[1], 1]);
    view = await viewShows('view-slot-12');
    expect('slot 12\'s history: its lines at the first stop and where they changed',
        view.slotHistory, `Report 1:\n${slotOf(reports[0], 12)}Report 2:\n${slotOf(reports[1], 12)}`);

    view = await viewShows('view-click-4');
    expect('the history\'s last line chosen: the last stop again', [view.text, view.line],
        [reports[4], `Changed since the last stop: slots ${differing(reports[2], reports[4]).join(', ')}.`]);

    // While the target runs, blocked on the FIFO, the last report stays,
    // dimmed, under its note.
    await setTable('resourceTablePointer');
    const running = next(api.onDidShow, 'the view to show that the target runs');
    await resumeTarget(session);
    await running;
    view = await viewShows();
    expect('while the target runs: the last report, dimmed, under its note', [view.text, view.dimmed, view.status],
        [reports[4], true, 'The target runs: this is the table at the last stop.']);
    // The table is now elsewhere, where the pointer points: read there.
    const moved = next(api.onDidChange, 'the stop after the FIFO');
    fs.writeFileSync(setup.fifo, dumps[0]);
    latest = await moved;
    history.push({ stop: 6, changed: null });
    expect('the table moved between stops: read where it is now', [latest.report, latest.changed], [reports[0], null]);
    await end(session);

    // The session's stops as a recording, after the dump that the folder
    // holds already.
    const folder = path.join(setup.scratch, 'recording');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, '0003.dump'), 'kept');
    await vscode.commands.executeCommand('dumpResources.saveRecording', vscode.Uri.file(folder));
    const names = fs.readdirSync(folder).sort();
    expect('the recording saved after 0003.dump', names,
        ['0003.dump', '0004.dump', '0005.dump', '0006.dump', '0007.dump', '0008.dump', '0009.dump']);
    const recorded = names.slice(1).map((name) => fs.readFileSync(path.join(folder, name)));
    expect('each recorded dump is the table at its stop', [0, 1, 2, 4, 5].map((i) => recorded[i].equals(i === 5 ? dumps[0] : dumps[i])),
        [true, true, true, true, true]);
    expect('the dump that the folder held stays', fs.readFileSync(path.join(folder, '0003.dump'), 'latin1'), 'kept');

    // A path that spells HTML shows as text.
    await setTable('resourceTable');
    ({ session, latest } = await launch(api, 'a path that spells HTML', [setup.html]));
    view = await viewShows();
    expect('a path that spells HTML: shown as text, no element made', [latest.report, view.text, view.elements],
        [reports[dumps.length], reports[dumps.length], 0]);
    await end(session);

    const stop = next(api.onDidChange, 'the stop of an adapter without readMemory');
    assert.ok(await vscode.debug.startDebugging(undefined, { type: 'no-read-memory', request: 'launch', name: 'no readMemory' }));
    expect('an adapter without readMemory: one line, no report', await stop,
        { report: null, changed: null, error: 'The debug adapter of this session (no-read-memory) cannot read memory.', history: [] });
    await vscode.debug.stopDebugging();
}

// Each adapter of adapters.js, the same checks at each stop: the report
// is the console tool's, byte for byte, in latest() and in the view; the
// slots marked are exactly those that changed; the table is read again at
// the next stop, through the same expression; and a wrong name, a read
// that fails and each value that is no table give one line and no report,
// after which the table is read, and compared, as before.
const ONE_LINE = /^[^\n]+$/;
// The table's expression where each adapter debugs.
const TABLE = { host: 'resourceTable', board: '__resources' };
const REFUSED = {
    host: [
        ['a name that does not exist', 'no_such_table', REFUSALS['no_such_table']],
        ['a read that fails', '(unsigned char *)16', /^Cannot read the 1824 bytes of \(unsigned char \*\)16 at 0x10: /],
        ['an int, taken as an address', 'stops', /^Cannot read the 1824 bytes of stops at 0x[0-9a-f]+: /],
        ['a pointer to an int', '&stops', REFUSALS['&stops']],
        ['a byte', 'resourceTable[3]', REFUSALS['resourceTable[3]']],
        ['a slot', 'resourceSlots[3]', REFUSALS['resourceSlots[3]']],
    ],
    board: [
        ['a name that does not exist', 'no_such_table', REFUSALS['no_such_table']],
        // Mapped memory, with nothing in the TLB there.
        ['a read that fails', '(unsigned char *)0xc0000000',
            /^Cannot read the 1824 bytes of \(unsigned char \*\)0xc0000000 at 0xc0000000: /],
        ['a slot', '__resources[3]', REFUSALS['__resources[3]']],
    ],
};

async function checkAdapter(api, row) {
    const host = row.on === 'host';
    await setTable(TABLE[row.on]);
    const reports = (host ? setup.reports.slice(0, 2) : setup.boardReports).map((file) => fs.readFileSync(file, 'latin1'));
    const refused = REFUSED[row.on];
    // The host's target reads its dumps, a stop each. The board, halted at
    // reset, stops at the attach (its table still zero) where the adapter
    // keeps it halted there, then at each of its loop's stops: the sample,
    // then examples/changed.dump, in turn.
    const stops = host ? [...setup.dumps.slice(0, 2), ...refused.map(() => setup.dumps[1]), setup.dumps[1]] : null;
    const atLoop = (i) => reports[1 + (i % 2)];
    const atAttach = !host && row.haltsAtAttach ? [reports[0]] : [];
    // The reports of the first stops, then of the last, after the refusals.
    const want = host ? reports.slice(0, 2) : [...atAttach, atLoop(0), atLoop(1)];
    const last = host ? reports[1] : atLoop(want.length + refused.length - atAttach.length);
    const stop = next(api.onDidChange, `${row.name}: its first stop`);
    const session = await startAdapter(row, stops);
    const shown = [await stop];
    while (shown.length < want.length) {
        const what = `${row.name}: stop ${shown.length + 1}`;
        // The view read once it has painted the last of these stops.
        const painted = shown.length === want.length - 1
            ? next(api.onDidChange, what).then(() => next(api.onDidShow, `${what} shown`)) : null;
        shown.push(await resume(api, session, what));
        await painted;
    }
    expect(`${row.name}: at each stop, the console tool's report and exactly the slots that changed`,
        shown.map((l) => [l.report, l.changed, l.error]),
        want.map((report, i) => [report, i === 0 ? null : differing(want[i - 1], report), null]));
    const view = await viewShows();
    const [before, now] = want.slice(-2);
    expect(`${row.name}: the view shows the last report, byte for byte, its changed slots marked`,
        [view.text, view.marked], [now, differing(before, now)]);
    let latest;
    for (const [what, expression, line] of refused) {
        await setTable(expression);
        latest = await resume(api, session, `${row.name}: ${what}`);
        assert.strictEqual(latest.report, null, `${row.name}, ${what}: a report`);
        assert.match(latest.error || '', ONE_LINE, `${row.name}, ${what}: not one line`);
        assert.match(latest.error, line, `${row.name}, ${what}`);
        say(`ok: ${row.name}, ${what}: ${latest.error}`);
    }
    await setTable(TABLE[row.on]);
    latest = await resume(api, session, `${row.name}: the table again`);
    expect(`${row.name}: the table again, compared with its last report`, [latest.report, latest.changed, latest.error],
        [last, differing(now, last), null]);
    await finish(row, session);
}

// Starts a session of an adapter of adapters.js: on the host, of
// target_memory on the dumps; on the board, attached to its own board.
async function startAdapter(row, dumps) {
    const started = next(vscode.debug.onDidStartDebugSession, `${row.name} to start`);
    const config = { type: row.type, name: row.name, ...row.config(row.on === 'host' ? dumps : setup.boards[row.type]) };
    assert.ok(await vscode.debug.startDebugging(undefined, config), `${row.name} did not start`);
    return started;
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

// A slot's lines in a report, by the tests' own grouping.
function slotOf(report, slot) {
    const at = report.indexOf(`Resource ${slot} : `);
    const rest = report.slice(at).split(/(?<=\n)/);
    return rest[0] + (rest[1].startsWith('  owner: ') ? rest[1] : '');
}

// The benchmark, for each adapter of adapters.js: the time from each
// stop's event, as the suite's own tracker sees it, to the view's painting
// its report, as the view tells. On the host the stops alternate between
// two dumps; the board alternates between its two tables.
async function bench(api) {
    let stoppedAt = 0;
    const tracker = vscode.debug.registerDebugAdapterTrackerFactory('*', {
        createDebugAdapterTracker: () => ({
            onDidSendMessage: (m) => {
                if (m.type === 'event' && m.event === 'stopped')
                    stoppedAt = performance.timeOrigin + performance.now();
            },
        }),
    });
    await vscode.commands.executeCommand('dumpResources.show');
    const figures = {};
    for (const row of adapters(setup).filter((r) => r.start)) {
        await setTable(TABLE[row.on]);
        const times = [];
        const dumps = Array.from({ length: setup.bench }, (_, i) => setup.dumps[i % 2]);
        // The view shows something else too (its first page, a note that
        // the target runs): what counts is its showing of what the stop read.
        const nextShown = (what) => next(api.onDidChange, what).then(() => next(api.onDidShow, `${what} shown`));
        let shown = nextShown(`${row.name}: the first stop`);
        const session = await startAdapter(row, dumps);
        for (let i = 0; i < setup.bench; i++) {
            times.push(await shown - stoppedAt);
            if (i + 1 < setup.bench) {
                shown = nextShown(`${row.name}: stop ${i + 2}`);
                await resumeTarget(session);
            }
        }
        await finish(row, session);
        figures[row.name] = times;
        say(`ok: ${row.name}: ${times.length} stops timed`);
    }
    tracker.dispose();
    fs.writeFileSync(setup.bench_out, JSON.stringify(figures));
}

async function run() {
    try {
        await vscode.debug.addBreakpoints([new vscode.FunctionBreakpoint('tableReady')]);
        const extension = vscode.extensions.getExtension('dump-resources.dump-resources');
        assert.ok(extension, 'the extension dump-resources.dump-resources is not installed');
        const api = await extension.activate();
        if (setup.bench) {
            await bench(api);
        } else {
            await checks(api, extension);
            for (const row of adapters(setup)) {
                if (row.start)
                    await checkAdapter(api, row);
                else
                    say(`skipped: ${row.name}, which needs a Debian 13 root (scripts/debian-root)`);
            }
        }
        say('passed');
    } catch (error) {
        say(`FAILED: ${error && error.stack ? error.stack : error}`);
        throw error;
    }
}

module.exports = { run };
