// @ts-check
// What the tool's JavaScript front ends share, the page and the VS Code
// extension: the tool's module run on a table's bytes, and what they add
// beside its report, never inside it: the report's lines grouped by slot,
// the slots whose lines differ between two reports, a table's history
// across stops or files, in the gdb command's words, and a recording's file
// names. Their drawing is web/draw.js. The module is the only decoder;
// nothing here reads a dump.
//
// A CommonJS module: the extension requires it, and the page inlines it as
// the global dumpResourcesReport (web/build-page.js).
'use strict';
const TABLE_BYTES = 1824;
const SLOT_BYTES = 76;
const SLOTS = 24;

/**
 * @typedef {{ out: Uint8Array, err: Uint8Array, status: number }} Run
 * What the tool printed for a table, and its exit status.
 *
 * @typedef {{ compiled: () => Promise<WebAssembly.Module>,
 *             create: (options: object) => Promise<any>,
 *             quit?: (status: number, toThrow: unknown) => void }} DecoderOptions
 * compiled: the tool's module, compiled once; create: emscripten's
 * factory of the module's instances (createDumpResources); quit: what
 * the tool's exit does instead of ending the process that runs it.
 */

/**
 * The tool, ready to run on a table's bytes as a process would.
 *
 * A process starts with its memory as the module defines it: the table
 * zero, nothing buffered. An instance starts so too, and its memory, as
 * it stands before main, is kept; each run restores it and the stack
 * pointer first, so that each run starts as a fresh process, at a
 * fraction of a new instance's cost. The module is built for this: its
 * runtime does not exit with main, and its memory does not grow.
 * A run that fails (an instance that cannot be made, low memory say, or
 * a tool that traps) rejects with the reason; the next run makes a new
 * instance.
 * @param {DecoderOptions} options
 */
function decoder(options) {
    /** @type {Promise<{ tool: any, memory: Uint8Array, stack: number, out: number[], err: number[] }> | null} */
    let ready = null;

    function start() {
        const streams = { out: /** @type {number[]} */ ([]), err: /** @type {number[]} */ ([]) };
        return options.compiled().then((compiled) => new Promise((resolve, reject) => {
            options.create({
                noInitialRun: true,
                instantiateWasm(/** @type {WebAssembly.Imports} */ imports,
                    /** @type {(i: WebAssembly.Instance, m: WebAssembly.Module) => void} */ receive) {
                    WebAssembly.instantiate(compiled, imports).then((made) => receive(made, compiled), reject);
                    return {};
                },
                ...(options.quit ? { quit: options.quit } : {}),
                preRun: [(/** @type {any} */ m) => m.FS.init(null,
                    (/** @type {number | null} */ c) => { if (c !== null) streams.out.push(c); },
                    (/** @type {number | null} */ c) => { if (c !== null) streams.err.push(c); })],
            }).then((/** @type {any} */ tool) => resolve({
                tool, memory: tool.HEAPU8.slice(), stack: tool.stackSave(), ...streams,
            }), reject);
        }));
    }

    /**
     * The tool run on bytes, given to it as the file /dump.
     * @param {Uint8Array} bytes
     * @returns {Promise<Run>}
     */
    async function run(bytes) {
        prepare();
        const made = /** @type {NonNullable<typeof ready>} */ (ready);
        let instance;
        try {
            instance = await made;
        } catch (error) {
            throw new Error(`the decoder could not be started: ${error instanceof Error ? error.message : error}`);
        }
        const { tool, memory, stack, out, err } = instance;
        try {
            tool.HEAPU8.set(memory);
            tool.stackRestore(stack);
            out.length = err.length = 0;
            tool.FS.writeFile('/dump', bytes);
            const status = tool.callMain(['/dump']);
            // The process's files close with it.
            for (const stream of tool.FS.streams)
                if (stream && stream.fd > 2)
                    tool.FS.close(stream);
            return { out: Uint8Array.from(out), err: Uint8Array.from(err), status };
        } catch (error) {
            if (ready === made)
                ready = null;
            throw new Error(`the decoder failed: ${error instanceof Error ? error.message : error}`);
        }
    }

    // Makes the instance, ahead of a run or for it; its failure is the
    // run's to tell.
    function prepare() {
        if (!ready) {
            ready = start();
            ready.catch(() => { ready = null; });
        }
    }

    return { run, prepare };
}

/**
 * A report in pieces, in its order, as a reader of the report groups its
 * lines, by its "Resource N :" lines alone: { slot: N, text } for slot N's
 * "Resource N :" line and the indented lines after it, { slot: null, text }
 * for any other lines, such as the report's closing empty line.
 * @param {string} report
 * @returns {{ slot: number | null, text: string }[]}
 */
function pieces(report) {
    /** @type {{ slot: number | null, text: string }[]} */
    const all = [];
    /** @type {number | null} */
    let slot = null;
    for (const line of report.match(/[^\n]*\n|[^\n]+$/g) || []) {
        const start = /^Resource (\d+) : /.exec(line);
        if (start)
            slot = Number(start[1]);
        else if (slot === null || !line.startsWith(' '))
            slot = null;
        const last = all[all.length - 1];
        if (last && last.slot === slot && !start)
            last.text += line;
        else
            all.push({ slot, text: line });
    }
    return all;
}

/**
 * A report's lines by slot: slots[N] is slot N's; none for a file that
 * gives no report.
 * @param {string} report
 * @returns {string[]}
 */
function slotLines(report) {
    /** @type {string[]} */
    const slots = [];
    for (const { slot, text } of pieces(report))
        if (slot !== null)
            slots[slot] = text;
    return slots;
}

/**
 * The slots whose lines differ between two reports' slotLines.
 * @param {string[]} before
 * @param {string[]} after
 * @returns {number[]}
 */
function changedSlots(before, after) {
    const changed = [];
    for (let i = 0; i < Math.max(before.length, after.length); i++)
        if (before[i] !== after[i])
            changed.push(i);
    return changed;
}

/**
 * "slot 3" or "slots 3, 12".
 * @param {number[]} slots
 */
function slotsNamed(slots) {
    return `${slots.length === 1 ? 'slot' : 'slots'} ${slots.join(', ')}`;
}

/**
 * @typedef {{ label: string, report: string, slots: string[], changed: number[] | null,
 *             against: string | null, key: string | null, running: boolean }} Entry
 * One report of a history: its label ("Report 3", a file's name, and
 * for a table read while the target ran, "Report 3, read while
 * running"), the report, its slotLines, and the slots that changed since
 * the entry before (null for the first, and where either gives no
 * report); against is the label of the entry before when that one gives
 * no report.
 */

// What a label says of a table read while the target ran, as the gdb
// command's history says it too.
const READ_WHILE_RUNNING = ', read while running';

/**
 * A table's history: its reports in order, each compared with the one
 * before, told in the gdb command's words.
 */
class History {
    constructor() {
        /** @type {Entry[]} */
        this.entries = [];
        // How many entries were dropped from its start (drop()): the place
        // of the first entry kept, counted from the first ever added.
        this.first = 0;
        // Each entry's line, as line() gives it, made once.
        /** @type {string[]} */
        this.lines = [];
    }

    /**
     * Drops the oldest count entries.
     * @param {number} count
     */
    drop(count) {
        this.entries.splice(0, count);
        this.lines.splice(0, count);
        this.first += count;
    }

    /**
     * The slots whose lines differ between the last entry of the key and
     * a report, as add() would find them; null where there is no such
     * entry, or either gives no report.
     * @param {string} report
     * @param {string | null} [key]
     * @returns {number[] | null}
     */
    changes(report, key = null) {
        for (let i = this.entries.length - 1; i >= 0; i--) {
            const before = this.entries[i];
            if (before.key !== key)
                continue;
            const slots = slotLines(report);
            return before.slots.length > 0 && slots.length > 0 ? changedSlots(before.slots, slots) : null;
        }
        return null;
    }

    /**
     * Adds a report; returns its entry. With a key, the table's (its
     * address), the entry before is the last of the same key: another
     * table is not compared with this one. A table read while the target
     * ran is labelled so.
     * @param {string} label
     * @param {string} report
     * @param {string | null} [key]
     * @param {boolean} [running]
     */
    add(label, report, key = null, running = false) {
        const slots = slotLines(report);
        let before;
        for (let i = this.entries.length - 1; i >= 0 && !before; i--)
            if (this.entries[i].key === key)
                before = this.entries[i];
        let changed = null;
        let against = null;
        if (before && before.slots.length > 0)
            changed = slots.length > 0 ? changedSlots(before.slots, slots) : null;
        else if (before)
            against = before.label;
        /** @type {Entry} */
        const entry = { label: running ? `${label}${READ_WHILE_RUNNING}` : label, report, slots, changed, against, key,
            running };
        this.entries.push(entry);
        this.lines.push(History.line(entry));
        return entry;
    }

    /**
     * The line of one entry: "LABEL: the first.", "LABEL: slots 3, 12
     * changed.", "LABEL: no slot changed.".
     * @param {Entry} entry
     */
    static line(entry) {
        if (entry.slots.length === 0)
            return `${entry.label}: no report, as it holds less than one slot.`;
        if (entry.against !== null)
            return `${entry.label}: not compared, as ${entry.against} gives no report.`;
        if (entry.changed === null)
            return `${entry.label}: the first.`;
        if (entry.changed.length === 0)
            return `${entry.label}: no slot changed.`;
        return `${entry.label}: ${slotsNamed(entry.changed)} changed.`;
    }

    /** Every entry's line, one a line. */
    text() {
        return this.lines.map((line) => `${line}\n`).join('');
    }

    /**
     * A slot's lines in the first entry that has them and in each entry
     * where they changed, of the entries of one key: [{ label, lines }].
     * @param {number} slot
     * @param {string | null} [key]
     */
    slot(slot, key = null) {
        /** @type {{ label: string, lines: string }[]} */
        const told = [];
        /** @type {string | undefined} */
        let last;
        for (const entry of this.entries) {
            if (entry.key !== key)
                continue;
            const lines = entry.slots[slot];
            if (lines !== undefined && lines !== last)
                told.push({ label: entry.label, lines });
            if (lines !== undefined)
                last = lines;
        }
        return told;
    }

    /**
     * A slot's history as text: each block under "LABEL:".
     * @param {number} slot
     * @param {string | null} [key]
     */
    slotText(slot, key = null) {
        return this.slot(slot, key).map(({ label, lines }) => `${label}:\n${lines}`).join('');
    }
}

// A recording's dumps, as the gdb command writes them and the extension
// saves them: NNNN.dump, numbered in the order in which they were taken, as
// %04d writes the numbers: four digits at least, zero-padded (0001.dump,
// 9999.dump, 10000.dump). Any other name, 12.dump or 00012.dump say, is no
// dump of the recording.
const DUMP_NAME = /^(\d{4}|[1-9]\d{4,})\.dump$/;

/**
 * The number of the dump that a file's name names, or null.
 * @param {string} name
 */
function dumpNumber(name) {
    const found = DUMP_NAME.exec(name);
    return found ? Number(found[1]) : null;
}

/** @param {number} number */
function dumpName(number) {
    return `${String(number).padStart(4, '0')}.dump`;
}

/**
 * '0007.dump', '0001.dump to 0005.dump', or, with gaps, '3 dumps,
 * 0001.dump to 0009.dump'; null for none.
 * @param {number[]} numbers in order
 */
function dumpsNamed(numbers) {
    if (numbers.length === 0)
        return null;
    if (numbers.length === 1)
        return dumpName(numbers[0]);
    const span = `${dumpName(numbers[0])} to ${dumpName(numbers[numbers.length - 1])}`;
    return numbers[numbers.length - 1] - numbers[0] === numbers.length - 1 ? span : `${numbers.length} dumps, ${span}`;
}

module.exports = { TABLE_BYTES, SLOT_BYTES, SLOTS, decoder, pieces, slotLines, changedSlots, slotsNamed, History,
    dumpNumber, dumpName, dumpsNamed };
