// The comparison and history cases of tests/history_cases.json against the
// page's and the extension's history (web/report.js), on the console
// tool's reports, and their recording's names and rule of a read while
// the target runs against the table's;
// tests/history_cases.py runs the same cases against the gdb command's.
//
//   node tests/history_cases.js TOOL
//
// TOOL is the console tool. Prints a line for each case, then "N passed, N
// failed"; exits 1 when one failed.
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { History, dumpNumber, dumpsNamed } = require('../web/report.js');
const { settled } = require('../vscode/live.js');

const TOP = path.join(__dirname, '..');

// A field's number, given as one or as its hexadecimal.
const number = (value) => (typeof value === 'string' ? parseInt(value, 16) : value || 0);

// The 76 bytes of a slot that a stop writes, as the target holds them: 16
// path words and three more, each big-endian, so that every group of four
// path characters stands reversed.
function slotBytes(edit) {
    const path = Buffer.alloc(64);
    path.write(edit.path, 'latin1');
    for (const [at, text] of Object.entries(edit.pathBytes || {}))
        path.write(text, Number(at), 'latin1');
    const slot = Buffer.alloc(76);
    for (let i = 0; i < 64; i += 4)
        for (let j = 0; j < 4; j++)
            slot[i + j] = path[i + 3 - j];
    [edit.pathLen, edit.mq, edit.owner].forEach((field, k) => slot.writeUInt32BE(number(field), 64 + 4 * k));
    return slot;
}

// The tool's report of the dump at each stop of a case.
function reports(tool, testCase) {
    const dump = fs.readFileSync(path.join(TOP, testCase.base));
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'history-cases.'));
    try {
        const file = path.join(tmp, 'stop.dump');
        return testCase.stops.map((edits) => {
            for (const edit of edits)
                slotBytes(edit).copy(dump, 76 * edit.slot);
            fs.writeFileSync(file, dump);
            return execFileSync(tool, [file]).toString('latin1');
        });
    } finally {
        fs.rmSync(tmp, { recursive: true, force: true });
    }
}

// A slot's lines in a report, told by the Resource lines alone: from its
// own to the next, or to the report's closing empty line.
function block(report, slot) {
    const lines = report.split(/(?<=\n)/);
    const start = lines.findIndex((line) => line.startsWith(`Resource ${slot} : `));
    let end = start + 1;
    while (!lines[end].startsWith('Resource ') && lines[end] !== '\n')
        end++;
    return lines.slice(start, end).join('');
}

async function main() {
    if (process.argv.length !== 3) {
        console.error('usage: node tests/history_cases.js TOOL');
        process.exit(2);
    }
    const table = JSON.parse(fs.readFileSync(path.join(__dirname, 'history_cases.json'), 'utf8'));
    const cases = table.cases;
    let failed = 0;
    for (const testCase of cases) {
        const told = reports(process.argv[2], testCase);
        const history = new History();
        const running = testCase.running || told.map(() => false);
        const changed = told.map((report, i) => history.add(`Report ${i + 1}`, report, null, running[i]).changed);
        const labels = testCase.history.map((line) => line.split(':')[0]);
        const slots = Object.keys(testCase.slot_history);
        try {
            assert.deepStrictEqual(
                [changed, history.text(), slots.map((slot) => history.slotText(Number(slot)))],
                [testCase.changed, testCase.history.map((line) => `${line}\n`).join(''),
                    slots.map((slot) => testCase.slot_history[slot]
                        .map((n) => `${labels[n - 1]}:\n${block(told[n - 1], Number(slot))}`).join(''))]);
            console.log(`history-cases: ok: ${testCase.name}`);
        } catch (error) {
            failed++;
            console.log(`history-cases: FAILED: ${testCase.name}:\n${error.message}`);
        }
    }
    // The rule of a read while the target runs.
    const [a, b] = ['sample.dump', 'changed.dump'].map((name) => fs.readFileSync(path.join(TOP, 'examples', name)));
    const tables = { a, b, t: Buffer.concat([b.subarray(0, 912), a.subarray(912)]) };
    for (const row of table.live_reads.rows) {
        const given = [...row.reads].map((name) => tables[name]);
        let used = 1;
        const taken = await settled(async () => given[used++], tables[row.last], given[0]);
        try {
            assert.deepStrictEqual([taken && Object.keys(tables).find((k) => tables[k].equals(taken)), used],
                [row.taken, row.used]);
            console.log(`history-cases: ok: the live reads: ${row.name}`);
        } catch (error) {
            failed++;
            console.log(`history-cases: FAILED: the live reads: ${row.name}:\n${error.message}`);
        }
    }
    const rows = table.dump_names;
    try {
        assert.deepStrictEqual(
            [rows.names.map(([name]) => [name, dumpNumber(name)]), rows.runs.map(([numbers]) => [numbers, dumpsNamed(numbers)])],
            [rows.names, rows.runs]);
        console.log('history-cases: ok: the recording\'s names');
    } catch (error) {
        failed++;
        console.log(`history-cases: FAILED: the recording's names:\n${error.message}`);
    }
    console.log(`${cases.length + table.live_reads.rows.length + 1 - failed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
}

main().catch((error) => {
    console.log(`history-cases: FAILED: ${error.stack || error}`);
    process.exit(1);
});
