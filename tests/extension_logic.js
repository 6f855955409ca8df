// The VS Code extension's logic that needs no VS Code, under plain node,
// with scripted adapters' answers, a table of rows for each module:
//
//   - where the table is, or the line that refuses it (vscode/reader.js),
//     from what each adapter of tests/vscode/adapters.js answered to
//     evaluate at a real stop (tests/vscode/answers/, recorded by
//     tests/dap_answers.py);
//   - the test extension's manifest against adapters.js;
//   - the reader's requests answered from the session's tracker as the
//     adapter sends each answer (vscode/tracker.js);
//   - the reads while the target runs (vscode/live.js), on readMemory's
//     answers given in turn;
//   - the recording written into a folder (vscode/recording.js).
//
//   node tests/extension_logic.js
//
// Prints a line for each row, then "N passed, N failed"; exits 1 when one
// failed. The real VS Code's suite (tests/vscode/suite.js) keeps what needs
// VS Code.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const reader = require('../vscode/reader.js');
const { SessionTracker } = require('../vscode/tracker.js');
const live = require('../vscode/live.js');
const { adapters } = require('./vscode/adapters.js');
const { HOST, REFUSALS } = require('./vscode/refusals.js');

const TOP = path.join(__dirname, '..');
const PATIENCE_MS = 60000;
const ANSWERS = path.join(__dirname, 'vscode', 'answers');

/** @type {[string, () => Promise<void>][]} */
const rows = [];
const row = (/** @type {string} */ title, /** @type {() => Promise<void>} */ check) => rows.push([title, check]);

// Where the table is, or the one line that refuses it: each row an
// expression and what the view takes of it, the address at the target's
// pointer width, or its line, for each adapter of adapters.js whose
// recorded answers are of the kind the row asks for.
const recorded = adapters({}).filter((row) => row.answers);
const of = (/** @type {(row: any) => boolean} */ pass) => recorded.filter(pass).map((row) => row.answers);
const LOCATED = [
    [of((r) => r.on === 'host'), [
        ['resourceTable', HOST],
        ['resourceTablePointer', HOST],
        ['resourceSlots', HOST],
        ['stops', '0x1'],
        ['(unsigned char *)16', '0x10'],
        ...['no_such_table', '&stops', 'resourceTable[3]', 'resourceSlots[3]'].map((e) => [e, REFUSALS[e]]),
    ]],
    // Of a pointer into an object, an answer that does not say where
    // inside what it points is read there; one that says is refused where
    // no table starts there.
    [of((r) => r.on === 'host' && !r.inside.bytes), [['resourceTablePointer + 4', '0x555555558084'],
        ['(unsigned char *)&stops', '0x555555558ee0']]],
    [of((r) => r.on === 'host' && r.inside.bytes), [['resourceTablePointer + 4', REFUSALS['resourceTablePointer + 4']],
        ['(unsigned char *)&stops', REFUSALS['(unsigned char *)&stops']]]],
    // A slot of a table that is a struct's member: refused where the table
    // would run past the struct's end; its first slot, the member's start,
    // taken.
    [of((r) => r.on === 'host' && r.inside.slots), [
        ['&kernel.resources[3]', REFUSALS['&kernel.resources[3]']],
        ['&kernel.resources[0]', '0x555555559624'],
    ]],
    [of((r) => r.on === 'host' && !r.inside.slots), [
        ['&kernel.resources[3]', '0x555555559708'],
        ['&kernel.resources[0]', '0x555555559624'],
    ]],
    [of((r) => r.on === 'board'), [
        ['__resources', '0x80101000'],
        ['&__resources', '0x80101000'],
        ['(unsigned char *)&__resources', '0x80101000'],
        ['__resources[3]', REFUSALS['__resources[3]']],
        ['&__resources[3]', REFUSALS['&__resources[3]']],
    ]],
];
for (const [names, expressions] of LOCATED) {
    for (const adapter of names) {
        for (const [expression, want] of expressions) {
            row(`where the table is, ${adapter}: ${expression}`, async () => {
                const answers = JSON.parse(fs.readFileSync(path.join(ANSWERS, `${adapter}.json`), 'utf8'));
                const answer = (/** @type {string} */ e) => {
                    if (!(e in answers))
                        throw new Error(`${adapter}: no recorded answer to ${e}`);
                    const { error, ...result } = answers[e];
                    return reader.evaluated(e, error ? { error: new Error(error) } : { result });
                };
                let got;
                try {
                    got = reader.canonical(await reader.locate(expression, answer(expression), async (e) => answer(e)),
                        Number(answers['sizeof(void *)'].result));
                } catch (error) {
                    got = /** @type {Error} */ (error).message;
                }
                if (want instanceof RegExp)
                    assert.match(got, want);
                else
                    assert.strictEqual(got, want);
            });
        }
    }
}

// The test extension's manifest declares each adapter of adapters.js, as
// its row names it, and the stand-in without readMemory: nothing else.
row("the test extension's manifest: each adapter's debug type, label and activation, as adapters.js has them", async () => {
    const manifest = JSON.parse(fs.readFileSync(path.join(__dirname, 'vscode', 'package.json'), 'utf8'));
    const types = [...adapters({}).map((r) => ({ type: r.type, label: r.label })),
        { type: 'no-read-memory', label: 'An adapter without readMemory' }];
    assert.deepStrictEqual([manifest.contributes.debuggers, manifest.activationEvents],
        [types, types.map((t) => `onDebugResolve:${t.type}`)]);
});

// The reader's requests, answered from the session's tracker as the
// adapter sends each answer: in a session whose window is slow, VS Code's
// own answer to each request comes only when a row gives it.
function slowSession() {
    /** @type {{ resolve: (value: unknown) => void, reject: (error: Error) => void }[]} */
    const fromVSCode = [];
    const session = { customRequest: () => new Promise((resolve, reject) => fromVSCode.push({ resolve, reject })) };
    const tracker = new SessionTracker(/** @type {any} */ (session),
        { stopped() {}, running() {}, exited() {}, ended() {} });
    const adapter = tracker.vscodeTracker();
    return {
        tracker, fromVSCode,
        sent: (/** @type {number} */ seq, /** @type {string} */ command, /** @type {object} */ args) =>
            adapter.onWillReceiveMessage({ type: 'request', seq, command, arguments: args }),
        answers: (/** @type {number} */ seq, /** @type {string} */ command, /** @type {boolean} */ success,
            /** @type {object} */ body) => adapter.onDidSendMessage({ type: 'response', request_seq: seq, command, success, body }),
    };
}
const evaluate = (/** @type {string} */ expression) => ({ expression, frameId: 1000, context: 'watch' });
const READ = { memoryReference: HOST, offset: 0, count: 1824 };
row("the tracker: each request its own answer, not that of a watch expression's evaluate", async () => {
    const { tracker, sent, answers } = slowSession();
    const table = tracker.request('evaluate', evaluate('resourceTable'));
    const address = tracker.request('evaluate', evaluate('&(resourceTable)'));
    // VS Code evaluates the user's watch expression at the stop too.
    sent(7, 'evaluate', evaluate('stops'));
    sent(8, 'evaluate', evaluate('resourceTable'));
    sent(9, 'evaluate', evaluate('&(resourceTable)'));
    answers(7, 'evaluate', true, { result: '3' });
    answers(9, 'evaluate', true, { result: '0x555555558080' });
    answers(8, 'evaluate', true, { result: '{...}', type: 'unsigned char[1824]' });
    assert.deepStrictEqual([await table, await address],
        [{ result: '{...}', type: 'unsigned char[1824]' }, { result: '0x555555558080' }]);
});
row("the tracker: a failure in VS Code's words, once VS Code gives it", async () => {
    const { tracker, fromVSCode, sent, answers } = slowSession();
    const read = tracker.request('readMemory', READ);
    sent(3, 'readMemory', READ);
    answers(3, 'readMemory', false, { error: { id: 1, format: 'Unable to read memory' } });
    fromVSCode[0].reject(new Error('Unable to read memory at 0x555555558080'));
    await assert.rejects(read, { message: 'Unable to read memory at 0x555555558080' });
});
row("the tracker: VS Code's answer, to a request that the tracker did not see go by", async () => {
    const { tracker, fromVSCode } = slowSession();
    const read = tracker.request('readMemory', READ);
    fromVSCode[0].resolve({ address: HOST, data: '' });
    assert.deepStrictEqual(await read, { address: HOST, data: '' });
});

// The live reads: the tables that readMemory answers in turn, or its
// failure, and what threads answers where a row gives it; each row is what
// the reads take and say, until the target stops past the last answer.
const [a, b] = ['sample.dump', 'changed.dump'].map((name) => fs.readFileSync(path.join(TOP, 'examples', name)));
// b's first half over a: a table that the target is writing.
const torn = Buffer.concat([b.subarray(0, 912), a.subarray(912)]);
const THREADS = { threads: [{ id: 1, name: 'main' }] };
const LIVE = [
    ['a table that does not change: nothing taken', [a, a, a], []],
    ['a change: read again, taken once the two agree', [a, b, b, b], [b]],
    ['a torn write, the rest written before the next read: never taken half-written', [torn, b, b], [b]],
    ['a torn write that lasts two reads: taken, as two reads cannot tell it', [torn, torn, b, b], [torn, b]],
    ['a read that fails: said once, nothing more read', [a, new Error('notStopped'), b, b], ['cannot: notStopped']],
    ['fewer bytes than the table: said once', [a.subarray(0, 100)], ['cannot: only 100 of the 1824 bytes at 0x10 are readable']],
    // cdt-gdb-adapter answers a read of a killed target with the zeros of
    // the program's file.
    ['a target gone, whose adapter answers with what it never held: nothing taken, said once',
        [Buffer.alloc(1824), Buffer.alloc(1824), { threads: [] }, b, b], ['gone']],
    ['an adapter that cannot tell its threads while the target runs: the table taken',
        [b, b, new Error('notStopped')], [b]],
];
for (const [title, given, want] of LIVE) {
    row(`the live reads: ${title}`, async () => {
        const answers = [...given];
        const got = [];
        let reading = 0;
        let overlapped = false;
        /** @type {() => void} */
        let ended = () => {};
        const done = new Promise((resolve) => { ended = () => resolve(undefined); });
        const tracker = {
            generation: 1,
            request: async (/** @type {string} */ command) => {
                overlapped = overlapped || reading > 0;
                reading++;
                await new Promise((resolve) => setImmediate(resolve));
                reading--;
                // A threads request takes an answer of threads, or a
                // failure, when the row gives one; else it is answered.
                const next = answers[0];
                const threads = command === 'threads';
                if (threads && !(next instanceof Error || (next && 'threads' in next)))
                    return THREADS;
                // Past the last answer, the target stops.
                if (answers.length === 0) {
                    tracker.generation++;
                    ended();
                    throw new Error('no more');
                }
                const answer = answers.shift();
                if (answer instanceof Error)
                    throw answer;
                return threads ? answer : { data: Buffer.from(/** @type {Buffer} */ (answer)).toString('base64') };
            },
        };
        const watching = live.watch(/** @type {any} */ (tracker), '0x10', live.control(1), a, {
            read: () => {},
            taken: async (bytes) => { got.push(Buffer.from(bytes)); },
            cannot: (why) => { got.push(`cannot: ${why}`); ended(); },
            gone: () => { got.push('gone'); ended(); },
        });
        await done;
        await watching;
        assert.deepStrictEqual([got, overlapped], [want, false]);
    });
}
row('the live reads: a period changed as they wait, taken at once, and their end', async () => {
    const run = live.control(3600000);
    let reads = 0;
    const tracker = { generation: 1, request: async () => { reads++; return { data: a.toString('base64') }; } };
    const watching = live.watch(/** @type {any} */ (tracker), '0x10', run, a,
        { read: () => {}, taken: async () => {}, cannot: () => {}, gone: () => {} });
    run.interval = 1;
    run.wake();
    // Within the patience, for the hour's wait would pass none.
    for (const start = Date.now(); reads < 3; await new Promise((resolve) => setTimeout(resolve, 1)))
        assert.ok(Date.now() - start < PATIENCE_MS, `${reads} reads in ${PATIENCE_MS / 1000} s, at a period of 1 ms`);
    run.stopped = true;
    run.wake();
    await watching;
});

// The recording written into a folder: each row a folder's files before,
// the tables to write, what a watcher does as they are written, and what
// the folder holds after, with what the writer says.
const os = require('os');
const { writeRecording } = require('../vscode/recording.js');
const table = (/** @type {number} */ n) => ({ bytes: Buffer.alloc(1824, n), time: new Date(Date.UTC(2027, 0, 3, 10, n)) });
const RECORDINGS = [
    ['into a folder that holds a dump and other names: after its highest dump, the others left as they were',
        { '0003.dump': 'kept', '12.dump': 'stray', 'notes.txt': 'notes' }, [table(1), table(2)], {},
        { written: [4, 5], held: '0003.dump', cancelled: false },
        { '0003.dump': 'kept', '12.dump': 'stray', 'notes.txt': 'notes', '0004.dump': 1, '0005.dump': 2 }],
    ['a dump made meanwhile by another writer: passed over, never overwritten', {}, [table(1), table(2)],
        { after: 1, make: '0002.dump' }, { written: [1, 3], held: null, cancelled: false },
        { '0001.dump': 1, '0002.dump': 'theirs', '0003.dump': 2 }],
    ['cancelled after the first: the rest not written', {}, [table(1), table(2), table(3)], { after: 1, cancel: true },
        { written: [1], held: null, cancelled: true }, { '0001.dump': 1 }],
];
for (const [title, before, tables, meanwhile, said, after] of RECORDINGS) {
    row(`the recording: ${title}`, async () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'extension-logic.'));
        try {
            for (const [name, text] of Object.entries(before))
                fs.writeFileSync(path.join(dir, name), text);
            let cancel = false;
            const written = await writeRecording(dir, tables, {
                progress: (done) => {
                    if (done !== /** @type {any} */ (meanwhile).after)
                        return;
                    if (/** @type {any} */ (meanwhile).make)
                        fs.writeFileSync(path.join(dir, /** @type {any} */ (meanwhile).make), 'theirs');
                    cancel = Boolean(/** @type {any} */ (meanwhile).cancel);
                },
                cancelled: () => cancel,
            });
            // Each file as its text, or a table's as its number, and dated
            // when that table was read.
            const held = Object.fromEntries(fs.readdirSync(dir).sort().map((name) => {
                const bytes = fs.readFileSync(path.join(dir, name));
                if (bytes.length !== 1824)
                    return [name, bytes.toString()];
                assert.strictEqual(fs.statSync(path.join(dir, name)).mtime.getTime(), table(bytes[0]).time.getTime(), name);
                return [name, bytes[0]];
            }));
            assert.deepStrictEqual([written, held], [said, after]);
        } finally {
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
}
row('the recording: a folder that cannot be made: the failure', async () => {
    await assert.rejects(writeRecording('/dev/null/recording', [table(1)], { progress() {}, cancelled: () => false }),
        { code: 'ENOTDIR' });
});

async function main() {
    let failed = 0;
    for (const [title, check] of rows) {
        try {
            await check();
            console.log(`extension-logic: ok: ${title}`);
        } catch (error) {
            failed++;
            console.log(`extension-logic: FAILED: ${title}:\n${/** @type {Error} */ (error).message}`);
        }
    }
    console.log(`${rows.length - failed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
}

main();
