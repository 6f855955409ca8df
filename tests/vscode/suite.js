// The VS Code extension's checks, as mocha's rows (its TDD interface), run
// by index.js in the extension host beside the extension installed from
// its .vsix: what needs VS Code, as tests/extension_logic.js checks the
// rest under plain node. Sessions of tests/target_memory.cpp through lldb-dap, whose
// table is a dump of the tests' recording at each stop (tests/dumps.py),
// then, through a FIFO that the target blocks on while it runs, a table
// elsewhere in its memory; then the same checks through each adapter of
// adapters.js. A session's checks run in order, each on the stop that the
// last one left (inOrder). session.js says what the driver gives them.
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');
const { adapters } = require('./adapters.js');
const { REFUSALS } = require('./refusals.js');
const { setup, TABLE, next, setTable, setLiveInterval, launch, resumeTarget, resume, nextShown, resumeShown, end,
    endGone, startAdapter, startLive, resumeFed, endLive, finish, askDriver, viewShows, extensionApi } = require('./session.js');

const reports = setup.reports.map((file) => fs.readFileSync(file, 'latin1'));
const dumps = setup.dumps.map((file) => fs.readFileSync(file));
const changes = setup.changes;

// The checks of one session, in the order given: each acts on the stop
// that the one before it left. A check whose wait or request failed leaves
// the session where no later check can tell anything, so those say so
// instead of waiting in turn; one whose assertion failed leaves it as it
// should be, and the next ones run. A session left running is ended.
function inOrder() {
    let broken = null;
    suiteTeardown(async () => {
        if (broken && vscode.debug.activeDebugSession)
            await vscode.debug.stopDebugging();
    });
    return (title, check) => test(title, async () => {
        if (broken)
            throw new Error(`not run: "${broken}" failed before it`);
        try {
            await check();
        } catch (error) {
            if (!(error instanceof assert.AssertionError))
                broken = title;
            throw error;
        }
    });
}

async function theme(name) {
    await vscode.workspace.getConfiguration('workbench').update('colorTheme', name, vscode.ConfigurationTarget.Global);
}

// The window for the screenshots: the view alone in the side bar, which
// the driver widens.
async function layOut() {
    const views = ['variablesView', 'watchExpressionsView', 'callStackView', 'breakPointsView'];
    const commands = ['workbench.action.closeAuxiliaryBar', 'workbench.action.closePanel', 'workbench.action.closeAllEditors',
        ...views.map((view) => `workbench.debug.${view}.removeView`),
        'dumpResources.show'];
    for (const command of commands)
        // A view or part that this VS Code lacks is no fault of the extension's.
        await vscode.commands.executeCommand(command).then(undefined, () => undefined);
}

// Each report's lines by slot, by the tests' own model of the report
// (tests/dumps.py), which the driver gives beside the reports.
const slotsOf = new Map([...setup.reports, ...setup.boardReports]
    .map((file, i) => [fs.readFileSync(file, 'latin1'), setup.reportSlots[i]]));
function linesOf(report) {
    assert.ok(slotsOf.has(report), 'a report that the driver did not make');
    return slotsOf.get(report);
}

// The slots whose lines differ between two reports.
function differing(a, b) {
    const [x, y] = [linesOf(a), linesOf(b)];
    return Array.from({ length: 24 }, (_, i) => i).filter((i) => x[i] !== y[i]);
}

// A slot's lines in a report.
function slotOf(report, slot) {
    return linesOf(report)[slot];
}

// Which of the dumps, the first of those that want names, gives a report
// other than the one last taken.
function otherThan(report, ...want) {
    return want.find((i) => reports[i] !== report);
}

suite('lldb-dap, the recording a stop at a time, then the table moved:', () => {
    const step = inOrder();
    let api, session, latest, view;
    const history = [{ stop: 1, changed: null, running: false }];
    const folder = path.join(setup.scratch, 'recording');
    suiteSetup(async () => {
        ({ api } = await extensionApi());
        await setTable('resourceTable');
    });

    step('the first stop: the report of the first dump, nothing marked, the first of its history', async () => {
        // The recording's stops, then, from the one after, the table
        // elsewhere, read from the FIFO.
        ({ session, latest } = await launch(api, 'target_memory',
            ['--move-at', String(dumps.length + 1), ...setup.dumps, setup.fifo]));
        assert.deepStrictEqual(latest, { report: reports[0], changed: null, error: null, running: false, history });
    });
    step('the second stop, through a pointer: the second dump, its changed slots marked', async () => {
        // lldb-dap gives a pointer as an address and the text of the bytes
        // there. The view is opened, so that what it shows is waited for.
        await setTable('resourceTablePointer');
        const opened = next(api.onDidShow, 'the view to open');
        await vscode.commands.executeCommand('dumpResources.show');
        await opened;
        latest = await resumeShown(api, session, 'the second stop');
        history.push({ stop: 2, changed: changes[1], running: false });
        assert.deepStrictEqual(latest, { report: reports[1], changed: changes[1], error: null, running: false, history });
    });
    step('the view: the report byte for byte, exactly the changed slots marked, the line of what changed', async () => {
        view = await askDriver('view');
        assert.deepStrictEqual([view.text, view.marked, view.line, view.elements, view.dimmed],
            [reports[1], changes[1], 'Report 2, the last stop: slots 3, 12 changed since Report 1.', 0, false]);
    });
    step('the view at the side bar\'s default width: every line wraps, none scrolls sideways, each indented under its slot', async () => {
        assert.deepStrictEqual([view.sideways, view.wrapped > 0, view.flush], [0, true, 0]);
    });
    step('the view: its history, the last report current', async () => {
        assert.deepStrictEqual([view.history, view.current], [setup.historyLines.slice(0, 2), 1]);
    });
    step('the view in the light theme and the dark one, for the screenshots: each taken, not blank, the entry shown marked at 3:1 or more', async () => {
        await layOut();
        await theme('Default Light Modern');
        const shots = [await askDriver('screenshot-light')];
        const light = (await askDriver('view')).markContrast;
        await theme('Default Dark Modern');
        shots.push(await askDriver('screenshot-dark'));
        const dark = (await askDriver('view')).markContrast;
        // A blank picture is of one colour; the view's text makes many.
        assert.deepStrictEqual(shots.map((shot) => [shot.taken, shot.commonest < 0.99]), [[true, true], [true, true]]);
        assert.ok(light >= 3 && dark >= 3, `the entry shown is marked at ${light}:1 in the light theme, ${dark}:1 in the dark`);
    });
    step('the report saved', async () => {
        const saved = vscode.Uri.file(path.join(setup.scratch, 'saved.txt'));
        await vscode.commands.executeCommand('dumpResources.save', saved);
        assert.strictEqual(fs.readFileSync(saved.fsPath, 'latin1'), reports[1]);
    });
    step('the comparison off: nothing marked', async () => {
        const changed = next(api.onDidChange, 'the comparison off');
        await vscode.commands.executeCommand('dumpResources.compareOff');
        assert.deepStrictEqual(await changed, { report: reports[1], changed: null, error: null, running: false, history });
    });
    step('the comparison on again', async () => {
        const changed = next(api.onDidChange, 'the comparison on');
        await vscode.commands.executeCommand('dumpResources.compareOn');
        assert.deepStrictEqual((await changed).changed, changes[1]);
    });
    step('the third stop, through &: changes that the report does not show mark nothing', async () => {
        // lldb-dap gives the address as text: the same table.
        await setTable('&resourceTable');
        latest = await resume(api, session, 'the third stop');
        history.push({ stop: 3, changed: [], running: false });
        assert.deepStrictEqual(latest, { report: reports[2], changed: [], error: null, running: false, history });
    });
    step('another table, at another address: not compared with this one', async () => {
        // The table inside a struct, where the target copies it too.
        await setTable('&kernel.resources');
        latest = await resume(api, session, 'the fourth stop');
        history.push({ stop: 4, changed: null, running: false });
        assert.deepStrictEqual([latest.changed, latest.history], [null, history]);
    });
    step('the table again: compared with its own last report, not the other table\'s', async () => {
        await setTable('resourceTable');
        latest = await resumeShown(api, session, 'the fifth stop');
        history.push({ stop: 5, changed: differing(reports[2], reports[4]), running: false });
        assert.deepStrictEqual(latest,
            { report: reports[4], changed: differing(reports[2], reports[4]), error: null, running: false, history });
    });
    step('the history\'s second line chosen: its report, compared with the stop before it, named above it, in sight', async () => {
        view = await askDriver('view-click-1');
        assert.deepStrictEqual([view.text, view.marked, view.current, view.line, view.currentInView],
            [reports[1], changes[1], 1, 'Report 2, an earlier stop (the last is Report 5): slots 3, 12 changed since Report 1.',
                true]);
    });
    step('Next, then the left arrow: the stop after it, then that one again', async () => {
        view = await askDriver('view-step-next');
        assert.deepStrictEqual([view.text, view.current], [reports[2], 2]);
        view = await askDriver('view-step-ArrowLeft');
        assert.deepStrictEqual([view.text, view.current, view.currentInView], [reports[1], 1, true]);
    });
    step('slot 12\'s history: its lines at the first stop and where they changed', async () => {
        view = await askDriver('view-slot-12');
        assert.strictEqual(view.slotHistory, `Report 1:\n${slotOf(reports[0], 12)}Report 2:\n${slotOf(reports[1], 12)}`);
    });
    step('the history\'s last line chosen: the last stop again', async () => {
        view = await askDriver('view-click-4');
        assert.deepStrictEqual([view.text, view.line, view.currentInView],
            [reports[4], `Report 5, the last stop: slots ${differing(reports[2], reports[4]).join(', ')} changed since Report 3.`,
                true]);
    });
    step('while the target runs, with no live reads: the last report, dimmed, under its note', async () => {
        // It blocks on the FIFO.
        await setTable('resourceTablePointer');
        await setLiveInterval(0);
        const running = next(api.onDidShow, 'the view to show that the target runs');
        await resumeTarget(session);
        await running;
        view = await askDriver('view');
        assert.deepStrictEqual([view.text, view.dimmed, view.status],
            [reports[4], true, 'The target runs: this is the table at the last stop.']);
    });
    step('the table moved between stops: read where it is now, where the pointer points', async () => {
        const moved = next(api.onDidChange, 'the stop after the FIFO');
        fs.writeFileSync(setup.fifo, dumps[0]);
        latest = await moved;
        await setLiveInterval(undefined);
        history.push({ stop: 6, changed: null, running: false });
        await end(session);
        assert.deepStrictEqual([latest.report, latest.changed], [reports[0], null]);
    });
    step('the recording of the table shown, saved after the dump that the folder holds, 0003.dump, saying so', async () => {
        // The session read three tables; the second stop's is shown.
        await askDriver('view-click-1');
        fs.mkdirSync(folder);
        fs.writeFileSync(path.join(folder, '0003.dump'), 'kept');
        const said = await vscode.commands.executeCommand('dumpResources.saveRecording', vscode.Uri.file(folder));
        assert.deepStrictEqual([fs.readdirSync(folder).sort(), said],
            [['0003.dump', '0004.dump', '0005.dump', '0006.dump', '0007.dump'],
                `Saved 4 dumps, 0004.dump to 0007.dump, in ${folder}, which held 0003.dump. They are the table at ` +
                `${said.split(' the table at ')[1].split(',')[0]}, the one shown, of the 3 tables that the session read.`]);
    });
    step('each recorded dump is the table at its stop', async () => {
        const recorded = ['0004', '0005', '0006', '0007'].map((n) => fs.readFileSync(path.join(folder, `${n}.dump`)));
        assert.deepStrictEqual(recorded.map((bytes, i) => bytes.equals([dumps[0], dumps[1], dumps[2], dumps[4]][i])),
            [true, true, true, true]);
    });
    step('the dump that the folder held stays', async () => {
        assert.strictEqual(fs.readFileSync(path.join(folder, '0003.dump'), 'latin1'), 'kept');
    });
    step('two saves at once: the second refused in one line, the first writes each dump once', async () => {
        const twice = path.join(setup.scratch, 'saved-twice');
        const said = await Promise.all([1, 2].map(() =>
            vscode.commands.executeCommand('dumpResources.saveRecording', vscode.Uri.file(twice))));
        assert.deepStrictEqual([said, fs.readdirSync(twice).sort()],
            [[`Saved 4 dumps, 0001.dump to 0004.dump, in ${twice}. They are the table at ` +
                `${said[0].split(' the table at ')[1].split(',')[0]}, the one shown, of the 3 tables that the session read.`,
            `A recording is being saved in ${twice}: let it end, or cancel it, before saving another.`],
            ['0001.dump', '0002.dump', '0003.dump', '0004.dump']]);
    });
});

suite('lldb-dap, a path that spells HTML:', () => {
    const step = inOrder();
    let api, session, latest;
    suiteSetup(async () => {
        ({ api } = await extensionApi());
        await setTable('resourceTable');
    });
    step('shown as text, no element made; no slot chosen, as a new session starts with none', async () => {
        ({ session, latest } = await launch(api, 'a path that spells HTML', [setup.html]));
        const view = await askDriver('view');
        await end(session);
        assert.deepStrictEqual([latest.report, view.text, view.elements, view.slot, view.slotHistory],
            [reports[dumps.length], reports[dumps.length], 0, '', '']);
    });
});

suite('an adapter without readMemory:', () => {
    test('one line, no report', async () => {
        const { api } = await extensionApi();
        const stop = next(api.onDidChange, 'the stop of an adapter without readMemory');
        assert.ok(await vscode.debug.startDebugging(undefined,
            { type: 'no-read-memory', request: 'launch', name: 'no readMemory' }));
        const latest = await stop;
        await vscode.debug.stopDebugging();
        assert.deepStrictEqual(latest, { report: null, changed: null,
            error: 'The debug adapter of this session (no-read-memory) cannot read memory.', running: false, history: [] });
    });
});

// A suite for each adapter of adapters.js, named after it; one that needs
// gdb 16, where there is no Debian 13 root, is skipped, saying so.
function eachAdapter(what, body) {
    for (const row of adapters(setup)) {
        suite(`${row.name}${what}:`, () => {
            if (!row.start) {
                test('it needs a Debian 13 root (scripts/debian-root, then --gdb-root ROOT)', function () {
                    this.skip();
                });
                return;
            }
            body(row);
        });
    }
}

// Each adapter of adapters.js, the same checks at each stop: the report
// is the console tool's, byte for byte, in latest() and in the view; the
// slots marked are exactly those that changed; the table is read again at
// the next stop, through the same expression; and a wrong name, a read
// that fails and each value that is no table give one line and no report,
// after which the table is read, and compared, as before.
const ONE_LINE = /^[^\n]+$/;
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
        ['a pointer to a slot of the table', '&__resources[3]', REFUSALS['&__resources[3]']],
    ],
};

eachAdapter('', (row) => {
    // The probe's core runs no code, so it has no stops but a pause: it is
    // checked while it runs, below.
    if (row.on === 'probe')
        return;
    const step = inOrder();
    const host = row.on === 'host';
    const refused = REFUSED[row.on];
    const boardReports = setup.boardReports.map((file) => fs.readFileSync(file, 'latin1'));
    // The host's target reads its dumps, a stop each. The board, halted
    // at reset, stops at the attach (its table still zero) where the
    // adapter keeps it halted there, then at each of its loop's stops:
    // the sample, then examples/changed.dump, in turn.
    const stops = host ? [...setup.dumps.slice(0, 2), ...refused.map(() => setup.dumps[1]), setup.dumps[1]] : null;
    const atLoop = (i) => boardReports[1 + (i % 2)];
    const atAttach = !host && row.haltsAtAttach ? [boardReports[0]] : [];
    // The reports of the first stops, then of the last, after the refusals.
    const want = host ? reports.slice(0, 2) : [...atAttach, atLoop(0), atLoop(1)];
    const last = host ? reports[1] : atLoop(want.length + refused.length - atAttach.length);
    const [before, now] = want.slice(-2);
    let api, session;
    suiteSetup(async () => {
        ({ api } = await extensionApi());
        await setTable(TABLE[row.on]);
    });

    step('at each stop, the console tool\'s report and exactly the slots that changed', async () => {
        const stop = next(api.onDidChange, `${row.name}: its first stop`);
        session = await startAdapter(row, stops);
        const shown = [await stop];
        while (shown.length < want.length) {
            const what = `${row.name}: stop ${shown.length + 1}`;
            // The view is read once it has painted the last of these.
            shown.push(await (shown.length === want.length - 1 ? resumeShown : resume)(api, session, what));
        }
        assert.deepStrictEqual(shown.map((l) => [l.report, l.changed, l.error]),
            want.map((report, i) => [report, i === 0 ? null : differing(want[i - 1], report), null]));
    });
    step('the view shows the last report, byte for byte, its changed slots marked', async () => {
        const view = await askDriver('view');
        assert.deepStrictEqual([view.text, view.marked], [now, differing(before, now)]);
    });
    for (const [what, expression, line] of refused) {
        step(`${what} (${expression}): one line, no report`, async () => {
            await setTable(expression);
            const latest = await resume(api, session, `${row.name}: ${what}`);
            assert.strictEqual(latest.report, null);
            assert.match(latest.error || '', ONE_LINE);
            assert.match(latest.error, line);
        });
    }
    step('the recording saved after a stop that gave no report: what the History holds', async () => {
        const saved = path.join(setup.scratch, `after-no-report-${row.type}`);
        const said = await vscode.commands.executeCommand('dumpResources.saveRecording', vscode.Uri.file(saved));
        const names = want.map((_, i) => `000${i + 1}.dump`);
        assert.deepStrictEqual([said, fs.readdirSync(saved).sort()],
            [`Saved ${want.length} dumps, ${names[0]} to ${names[names.length - 1]}, in ${saved}.`, names]);
    });
    step('the table again, compared with its last report', async () => {
        await setTable(TABLE[row.on]);
        const latest = await resume(api, session, `${row.name}: the table again`);
        await finish(row, session);
        assert.deepStrictEqual([latest.report, latest.changed, latest.error], [last, differing(now, last), null]);
    });
});

// Each adapter of adapters.js while the target runs. The host's target
// stops once, at the first dump, and then, running, takes the tables that
// the suite writes into its FIFO; the probe, paused once, takes them from
// its own. One that readsRunning shows each table whose report differs
// from the last, in order, its marks exact, and nothing else; one that
// cannot read a running target says so in one line and keeps the last
// stop's report. On the board, its loop runs on with no breakpoint.
eachAdapter(', while the target runs', (row) => {
    const step = inOrder();
    const host = row.on === 'host';
    // A host's target that the adapter reads while it runs keeps its table
    // in pages of its own, unmapped once the FIFO closes: the table, where
    // its pointer points.
    const unmap = host && row.readsRunning;
    // The reports that a live view shows: each that differs from the one before.
    const shown = [0, 1, 2, 3, 4].filter((i) => i === 0 || reports[i] !== reports[i - 1]);
    let api, session, first, fifo, feed, threadId;
    let serverKilled = false;
    const folder = path.join(setup.scratch, `live-${row.type}`);
    suiteSetup(async () => {
        ({ api } = await extensionApi());
        await setTable(unmap ? 'resourceTablePointer' : TABLE[row.on]);
    });
    suiteTeardown(async () => {
        await setLiveInterval(undefined);
        if (fifo)
            await fifo.close();
        if (row.on === 'board')
            await vscode.debug.addBreakpoints([new vscode.FunctionBreakpoint('tableReady')]);
    });

    step('the first stop', async () => {
        ({ session, latest: first, feed, threadId } = await startLive(api, row, unmap));
        assert.deepStrictEqual([first.report, first.running], [row.on === 'board' ? first.report : reports[0], false]);
    });
    if (row.readsRunning) {
        step('each table written while it runs: shown in order, its marks exact, nothing else', async () => {
            const seen = [];
            const listener = api.onDidChange((latest) => seen.push(latest));
            fifo = await resumeFed(session, feed);
            try {
                for (let i = 1; i < dumps.length; i++) {
                    const read = reports[i] === reports[i - 1] ? null
                        : next(api.onDidChange, `${row.name}: the table of dump ${i + 1} read`, (l) => l.report === reports[i]);
                    await fifo.write(dumps[i]);
                    await read;
                }
            } finally {
                listener.dispose();
            }
            assert.deepStrictEqual(seen.map((l) => [l.report, l.changed, l.error, l.running]),
                shown.slice(1).map((n, i) => [reports[n], differing(reports[shown[i]], reports[n]), null, true]));
        });
        if (row.on === 'probe') {
            step('the target halted once, at the pause: the reads while it ran halted it never', async () => {
                const log = fs.readFileSync(setup.probe.log, 'utf8');
                assert.strictEqual(log.split('\n').filter((line) => /halted due to/.test(line)).length, 1, log);
            });
        }
        step('latest(): running, its history the stop then each live read, told apart', async () => {
            assert.deepStrictEqual(api.latest().history, shown.map((n, i) => ({ stop: i + 1,
                changed: i === 0 ? null : differing(reports[shown[i - 1]], reports[n]), running: i > 0 })));
        });
        step('the view: the last report, not dimmed, when it was read, that the target runs, when it was last read and last changed', async () => {
            const view = await askDriver('view');
            const last = shown.length;
            assert.deepStrictEqual([view.text, view.dimmed], [reports[shown[last - 1]], false]);
            assert.match(view.status, /^The target runs: its table is read every 500 ms, without halting it\. Last read at \S.*; last changed at \S.*\.$/);
            assert.match(view.line, new RegExp(`^Report ${last}, read while running at .+, the last report: .* since ` +
                `Report ${last - 1}, read while running\\.$`));
            assert.deepStrictEqual(view.history.slice(1).map((line) => line.split(':')[0]),
                shown.slice(1).map((_, i) => `Report ${i + 2}, read while running`));
        });
        step('the recording saved: the stop\'s table, then each live read\'s, in order', async () => {
            await vscode.commands.executeCommand('dumpResources.saveRecording', vscode.Uri.file(folder));
            const saved = fs.readdirSync(folder).sort().map((name) => fs.readFileSync(path.join(folder, name)));
            assert.deepStrictEqual(saved.map((bytes) => shown.findIndex((n) => dumps[n].equals(bytes))),
                shown.map((_, i) => i));
        });
        step('an earlier report chosen: a table read after it joins the History, the view stays on the choice', async () => {
            await askDriver('view-click-1');
            const read = nextShown(api, `${row.name}: a table read after the choice`);
            await fifo.write(dumps[0]);
            const { latest } = await read;
            const view = await askDriver('view');
            assert.deepStrictEqual([latest.report, latest.history.length, view.text, view.current, view.history.length],
                [reports[0], shown.length + 1, reports[1], 1, shown.length + 1]);
        });
        if (row.on === 'probe') {
            step('a table written torn, half of it read once by the view: never shown half-written', async () => {
                // The probe writes the table's second half only once the
                // view has read the table half-written.
                const seen = [];
                const listener = api.onDidChange((latest) => seen.push(latest.report));
                const whole = next(api.onDidChange, 'the table written torn, whole', (l) => l.report === reports[1]);
                const torn = await fs.promises.open(setup.probe.torn, 'w');
                try {
                    await torn.write(dumps[1]);
                    await whole;
                } finally {
                    listener.dispose();
                    await torn.close();
                }
                assert.deepStrictEqual([seen, fs.readFileSync(setup.probe.said, 'utf8')], [[reports[1]], 'read torn\n']);
            });
        }
        step('the period changed as the target runs: taken at once', async () => {
            // The last report shown again, not the one chosen.
            await askDriver(`view-click-${api.latest().history.length - 1}`);
            await setLiveInterval(50);
            await viewShows((view) => /^The target runs: its table is read every 50 ms, without halting it\./.test(view.status),
                'the period of 50 ms');
        });
        step('a period outside its range: refused in one line, the reads going on at the last one taken', async () => {
            await setLiveInterval(-5);
            const view = await viewShows((v) => /is refused/.test(v.status), 'the period refused');
            assert.match(view.status, /^The target runs: its table is read every 50 ms, without halting it\. .*The setting dumpResources\.liveInterval, -5, is refused: it takes 0 \(no reads while the target runs\) or 20 to 3600000 ms\.$/);
            const other = otherThan(api.latest().report, 1, 3);
            const read = next(api.onDidChange, `${row.name}: a table read at the last period`,
                (l) => l.report === reports[other]);
            await fifo.write(dumps[other]);
            await read;
        });
        step('the period 0: no reads, said so; the default again: read again at once', async () => {
            await setLiveInterval(0);
            await viewShows((view) => /it is not read while it runs \(dumpResources\.liveInterval is 0\)\.$/.test(view.status),
                'the reads ended');
            const other = otherThan(api.latest().report, 0, 1);
            await fifo.write(dumps[other]);
            const read = next(api.onDidChange, `${row.name}: the table read once the reads begin again`,
                (l) => l.report === reports[other]);
            await setLiveInterval(undefined);
            await read;
        });
        step('the view 130 pixels high, as beside VS Code\'s debug views: the line that names the changed slots and the first of them in sight', async () => {
            if (api.latest().report === reports[4]) {
                const read = next(api.onDidChange, `${row.name}: a table before the one whose changes lie low`,
                    (l) => l.report === reports[0]);
                await fifo.write(dumps[0]);
                await read;
            }
            await askDriver('view-short');
            const read = nextShown(api, `${row.name}: a table whose changes lie low`);
            await fifo.write(dumps[4]);
            const { latest } = await read;
            const view = await askDriver('view');
            await askDriver('view-tall');
            assert.deepStrictEqual([latest.report, view.height, view.lineInSight, view.firstChangeInSight],
                [reports[4], 130, true, true]);
        });
        if (unmap) {
            step('the table unmapped as the target runs on: one line that it can no longer be read; the last report kept, dimmed', async () => {
                const before = api.latest();
                const open = fifo;
                fifo = null;
                await open.close();
                const view = await viewShows((v) => /^The table can no longer be read/.test(v.status), 'the table unmapped');
                assert.match(view.status, /^The table can no longer be read while the target runs \(.+\): this is Report \d+, read while running at \S.*, the last table taken\.$/);
                assert.deepStrictEqual([view.text, view.dimmed, api.latest()], [reports[4], true, before]);
            });
            step('the target killed: its session\'s target is gone, said so; no table that it never held taken', async () => {
                const before = api.latest();
                process.kill(Number(execFileSync('pgrep', ['-n', '-f', `^${setup.target} --live ${setup.liveFifo}`]).toString()), 'SIGKILL');
                const view = await viewShows((v) => /gone|exited/.test(v.status), 'the target gone');
                assert.match(view.status, /^The target (of this session is gone|has exited[^:]*): this is Report \d+, read while running at \S.*, the last table taken\.$/);
                assert.deepStrictEqual([view.text, view.dimmed, api.latest().report, api.latest().history],
                    [reports[4], true, before.report, before.history]);
            });
        }
        if (row.on === 'probe') {
            step('a read of the table that faults: one line that it can no longer be read, never a table that the target never held', async () => {
                const before = api.latest();
                await fs.promises.writeFile(setup.probe.fault, 'fault\n');
                const view = await viewShows((v) => /^The table can no longer be read/.test(v.status), 'the read faulted');
                assert.match(view.status, /^The table can no longer be read while the target runs \(.+\): this is Report \d+, read while running at \S.*, the last table taken\.$/);
                assert.deepStrictEqual([view.text, view.dimmed, api.latest()], [reports[4], true, before]);
                await fs.promises.writeFile(setup.probe.fault, 'heal\n');
            });
            step('OpenOCD killed as the target runs: one line that the table can no longer be read, nothing taken', async () => {
                // The reads begin again as the target runs after a stop.
                const paused = next(api.onDidChange, `${row.name}: paused`);
                await session.customRequest('pause', { threadId });
                await paused;
                await resumeTarget(session);
                await viewShows((v) => /is read every/.test(v.status), 'the reads again');
                const before = api.latest();
                process.kill(setup.probe.openocd, 'SIGKILL');
                serverKilled = true;
                const view = await viewShows((v) => /^The table can no longer be read/.test(v.status), 'OpenOCD gone');
                assert.match(view.status, /^The table can no longer be read while the target runs \(.+\): this is the table at the last stop\.$/);
                assert.deepStrictEqual([view.dimmed, api.latest()], [true, before]);
            });
        }
        step('the session ends', async () => {
            const open = fifo;
            fifo = null;
            if (unmap || serverKilled) {
                if (open)
                    await open.close();
                await endGone(row, session);
            } else
                await endLive(row, session, open);
        });
    } else {
        step('one line that it cannot read while the target runs; the last stop\'s report kept, no error', async () => {
            if (!host)
                await vscode.debug.removeBreakpoints(vscode.debug.breakpoints);
            await resumeTarget(session);
            const said = /^The target runs, and this session's debug adapter \(\S+\) cannot read it while it runs: this is the table at the last stop\. \(.+\)$/;
            const view = await viewShows((v) => said.test(v.status), 'that it cannot read while the target runs');
            assert.deepStrictEqual([view.text, view.dimmed], [first.report, true]);
            assert.deepStrictEqual(api.latest(), { ...first, running: true });
        });
        step('the session ends', async () => {
            if (host)
                await endLive(row, session, await fs.promises.open(feed, 'w'));
            else
                await end(session);
        });
    }
});

// Two sessions at once: A, of cdt-gdb-adapter, read while its target runs,
// and B, of lldb-dap, stopped. Each session's reports, note and reads are
// its own: what befalls A changes nothing that the view shows of B.
// The gdb command's watch, typed in the Debug Console through CDT's adapter
// on tests/slot_writers.cpp, which writes slot 5 a byte at a time: its
// stop, once the path is whole, is a stop as any other for the view.
suite("Eclipse CDT's cdt-gdb-adapter, dump-resources-watch typed in the Debug Console:", () => {
    const row = adapters(setup).find((r) => r.type === 'cdt-gdb');
    const step = inOrder();
    const atMain = new vscode.FunctionBreakpoint('main');
    let api, session, latest;
    // A gdb command typed in the Debug Console, at the top frame.
    async function typed(command) {
        const { threads } = await session.customRequest('threads');
        const { stackFrames } = await session.customRequest('stackTrace', { threadId: threads[0].id, levels: 1 });
        await session.customRequest('evaluate', { expression: row.console + command, frameId: stackFrames[0].id,
            context: 'repl' });
    }
    suiteSetup(async () => {
        ({ api } = await extensionApi());
        await setTable('resourceTable');
        vscode.debug.addBreakpoints([atMain]);
    });
    suiteTeardown(() => vscode.debug.removeBreakpoints([atMain]));

    step('continue after the watch stops once the path is whole, the view showing the slot changed', async () => {
        const stop = next(api.onDidChange, 'slot_writers at main');
        const started = next(vscode.debug.onDidStartDebugSession, 'slot_writers to start');
        const config = { ...row.config([]), type: row.type, name: 'slot_writers', program: setup.slotWriters,
            initCommands: [`source ${setup.gdbScript}`, `set dump-resources-program ${setup.tool}`] };
        assert.ok(await vscode.debug.startDebugging(undefined, config), 'slot_writers did not start');
        session = await started;
        await stop;
        for (const command of ['dump-resources resourceTable', 'dump-resources-watch 5'])
            await typed(command);
        latest = await resumeShown(api, session, 'the watch stop');
        assert.deepStrictEqual([latest.changed, latest.error, /^Resource 5 : .*\n(?:  .*\n)*/m.exec(latest.report || '')?.[0]],
            [[5], null, 'Resource 5 : (uart0)\n  owner: 0 (tolmar), mq: 0x0\n']);
    });
    step('the view shows that report, slot 5 marked', async () => {
        const view = await askDriver('view');
        // Unwatched, the program runs to tableReady, then to its end, as
        // the adapter's sessions of a host program end here.
        await typed('dump-resources-watch off');
        vscode.debug.removeBreakpoints([atMain]);
        await resume(api, session, 'slot_writers at tableReady');
        await finish(row, session);
        assert.deepStrictEqual([view.text, view.marked], [latest.report, [5]]);
    });
});

suite('two sessions at once:', () => {
    const step = inOrder();
    const row = adapters(setup).find((r) => r.type === 'cdt-gdb');
    let api, a, b, fifo;
    // Resolves once the note of session's view is one that pass takes.
    const noteOf = async (session, pass, what) => {
        for (const start = Date.now(); !pass(api.note(session.id)); await new Promise((r) => setTimeout(r, 50)))
            assert.ok(Date.now() - start < 60000, `waited a minute for ${what}: "${api.note(session.id)}"`);
    };
    suiteSetup(async () => {
        ({ api } = await extensionApi());
        await setTable('resourceTablePointer');
    });
    suiteTeardown(async () => {
        if (fifo)
            await fifo.close();
    });

    step('A runs, read while it runs; B stopped: the view shows B, and says so', async () => {
        let feed;
        ({ session: a, feed } = await startLive(api, row, true));
        fifo = await resumeFed(a, feed);
        await noteOf(a, (note) => /is read every/.test(note), 'A\'s reads');
        const started = next(vscode.debug.onDidStartDebugSession, 'session B to start');
        assert.ok(await vscode.debug.startDebugging(undefined,
            { type: 'lldb-dap', request: 'launch', name: 'session B', program: setup.target, args: [setup.dumps[1]] }));
        b = await started;
        await noteOf(b, () => api.latest(b.id).report !== null, 'B\'s first stop');
        const view = await viewShows((v) => v.session === 'Session: session B',
            `session B, with VS Code's active session ${vscode.debug.activeDebugSession && vscode.debug.activeDebugSession.name}`);
        assert.deepStrictEqual([view.text, view.status, view.dimmed], [reports[1], '', false]);
    });
    step('A\'s table unmapped: A says so, B\'s view unchanged', async () => {
        const open = fifo;
        fifo = null;
        await open.close();
        await noteOf(a, (note) => /^The table can no longer be read/.test(note), 'A\'s table unmapped');
        const view = await askDriver('view');
        assert.deepStrictEqual([view.session, view.text, view.status, view.dimmed, api.latest().report],
            ['Session: session B', reports[1], '', false, reports[1]]);
    });
    step('A\'s target killed: A says so, B\'s view unchanged; B\'s recording saved', async () => {
        process.kill(Number(execFileSync('pgrep', ['-n', '-f', `^${setup.target} --live ${setup.liveFifo}`]).toString()),
            'SIGKILL');
        await noteOf(a, (note) => /gone|exited/.test(note), 'A\'s target gone');
        const view = await askDriver('view');
        const saved = path.join(setup.scratch, 'two-sessions');
        const said = await vscode.commands.executeCommand('dumpResources.saveRecording', vscode.Uri.file(saved));
        assert.deepStrictEqual([view.session, view.text, view.status, said],
            ['Session: session B', reports[1], '', `Saved 1 dump, 0001.dump, in ${saved}.`]);
    });
    step('both end', async () => {
        await end(b);
        await endGone(row, a);
    });
});
