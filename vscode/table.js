// @ts-check
// The resource table as the view shows it: at each stop of a session, the
// table read (reader.js) and handed to the tool's module, which prints its
// report; while the target runs, the same table read live (live.js), where
// the adapter can, and each report that differs from the last; each
// report kept in the session's history, compared with the last report of
// the same table (the same address); or the one line that says why a stop
// has none. Which report of the history is shown, and which slot's
// history, is the user's to choose.
'use strict';
const vscode = require('vscode');
const { History } = require('./report.js');
const { oneLine, readAtStop } = require('./reader.js');
const { watch } = require('./live.js');

/**
 * @typedef {{ history: InstanceType<typeof History>, reads: { bytes: Uint8Array, time: Date }[] }} SessionHistory
 * A session's reports, and each one's table as it was read, and when.
 *
 * @typedef {{ report: string, changed: number[] | null, lines: string[], at: number, last: boolean,
 *             label: string, running: boolean, time: Date | null, compared: string | null, comparing: boolean,
 *             slot: number | null, slotHistory: string,
 *             error: string | null, note: string, stale: boolean }} Shown
 * What the view shows: the report chosen (the last, unless the user chose
 * another), its label, whether it was read while the target ran and when,
 * the label of the report it is compared with (the last before it of the
 * same table), and the slots to mark in it; the history's lines, the
 * chosen slot's history, the line that says why the last stop has no
 * report, and the note beside the report, which is of before when stale.
 */

/**
 * Keeps a report in a session's history, labelled by its place there,
 * with its table as it was read, and when.
 * @param {SessionHistory} kept
 * @param {string} report
 * @param {string | null} key the table's address
 * @param {Uint8Array} bytes
 * @param {boolean} [running] whether it was read while the target ran
 */
function keep(kept, report, key, bytes, running = false) {
    kept.history.add(`Report ${kept.history.entries.length + 1}`, report, key, running);
    kept.reads.push({ bytes: Uint8Array.from(bytes), time: new Date() });
}

class ResourceTable {
    /**
     * @param {(bytes: Uint8Array) => Promise<string>} decode the tool's report of a table
     */
    constructor(decode) {
        this.decode = decode;
        this.comparing = true;
        /** @type {Map<string, SessionHistory>} by the session's id */
        this.sessions = new Map();
        // The session shown, the last stop's error, the note beside its
        // report, the entry and the slot chosen.
        /** @type {string | null} */
        this.session = null;
        /** @type {string | null} */
        this.error = null;
        this.note = '';
        this.stale = false;
        // Whether the shown session's target runs.
        this.targetRuns = false;
        /** @type {number | null} */
        this.at = null;
        /** @type {number | null} */
        this.slot = null;
        this.changeEmitter = new vscode.EventEmitter();
        // Fires with latest() when it has changed: at a stop, at a report
        // read while the target runs, and when the comparison is turned off
        // or on.
        this.onDidChange = this.changeEmitter.event;
        this.updateEmitter = new vscode.EventEmitter();
        // Fires when what the view shows has changed.
        this.onDidUpdate = this.updateEmitter.event;
    }

    /** The shown session's history, or undefined. */
    shownHistory() {
        return this.session === null ? undefined : this.sessions.get(this.session);
    }

    /**
     * What latest() gives: the last report, a stop's or one read while the
     * target ran, and the slots that changed, or the last stop's error;
     * whether the target runs; and the history, each entry's changed
     * slots and whether it was read while the target ran.
     */
    latest() {
        const kept = this.shownHistory();
        const entries = kept ? kept.history.entries : [];
        const last = this.error === null ? entries[entries.length - 1] : undefined;
        return {
            report: last ? last.report : null,
            changed: last && this.comparing ? last.changed : null,
            error: this.error,
            running: this.targetRuns,
            history: entries.map((/** @type {import('./report').Entry} */ entry, /** @type {number} */ i) =>
                ({ stop: i + 1, changed: entry.changed, running: entry.running })),
        };
    }

    /** @returns {Shown | null} */
    shown() {
        const kept = this.shownHistory();
        const entries = kept ? kept.history.entries : [];
        if (!kept || (entries.length === 0 && this.error === null))
            return null;
        // The last stop, unless the user chose another; none when the last
        // stop has no report.
        const at = this.at !== null ? this.at : this.error === null ? entries.length - 1 : -1;
        const entry = entries[at];
        let compared = null;
        for (let i = at - 1; entry && entry.changed !== null && i >= 0 && compared === null; i--)
            if (entries[i].key === entry.key)
                compared = entries[i].label;
        return {
            report: entry ? entry.report : '',
            changed: entry && this.comparing ? entry.changed : null,
            lines: entries.map((/** @type {import('./report').Entry} */ e) => History.line(e)),
            at,
            last: this.at === null,
            label: entry ? entry.label : '',
            running: entry ? entry.running : false,
            time: entry ? kept.reads[at].time : null,
            compared,
            comparing: this.comparing,
            slot: this.slot,
            slotHistory: this.slot === null || !entry ? '' : kept.history.slotText(this.slot, entry.key),
            error: this.error,
            note: this.note,
            stale: this.stale,
        };
    }

    /**
     * @param {boolean} news whether latest() changes too
     */
    updated(news = true) {
        if (news)
            this.changeEmitter.fire(this.latest());
        this.updateEmitter.fire(undefined);
    }

    /**
     * A stop of a session: its table read, decoded and kept, unless the
     * target runs again first.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {any} body the stopped event's
     */
    async stopped(tracker, body) {
        const generation = tracker.generation;
        const session = tracker.session;
        let kept = this.sessions.get(session.id);
        // A new session starts with no slot chosen.
        if (this.session !== session.id)
            this.slot = null;
        if (!kept) {
            kept = { history: new History(), reads: [] };
            this.sessions.set(session.id, kept);
        }
        let error = null;
        try {
            const expression = vscode.workspace.getConfiguration('dumpResources', session.workspaceFolder).get('table');
            if (typeof expression !== 'string' || expression.trim() === '')
                throw new Error('The setting dumpResources.table names no table.');
            const { reference, bytes } = await readAtStop(tracker, body, expression);
            const report = await this.decode(bytes);
            if (generation !== tracker.generation)
                return;
            keep(kept, report, reference, bytes);
        } catch (e) {
            if (generation !== tracker.generation)
                return;
            error = oneLine(e);
        }
        this.session = session.id;
        this.error = error;
        this.note = '';
        this.stale = false;
        this.targetRuns = false;
        this.at = null;
        this.updated();
    }

    /**
     * The target set running: the last report stays, under a note; where
     * the last stop gave a report, its table is read live at the same
     * address, every dumpResources.liveInterval milliseconds, and once the
     * adapter has answered a read, the note says so; or that it cannot.
     * @param {import('./tracker').SessionTracker} tracker
     */
    running(tracker) {
        if (this.session !== tracker.session.id)
            return;
        const kept = this.shownHistory();
        const entries = kept ? kept.history.entries : [];
        const last = entries[entries.length - 1];
        const interval = Number(vscode.workspace.getConfiguration('dumpResources', tracker.session.workspaceFolder)
            .get('liveInterval'));
        this.targetRuns = true;
        this.note = 'The target runs: this is the table at the last stop.';
        this.stale = true;
        if (kept && last && this.error === null && tracker.address !== null && last.key === tracker.address
            && interval > 0) {
            const generation = tracker.generation;
            watch(tracker, tracker.address, interval, kept.reads[kept.reads.length - 1].bytes, {
                reading: () => {
                    this.note = `The target runs: its table is read every ${interval} ms, without halting it.`;
                    this.stale = false;
                    this.updated(false);
                },
                taken: (bytes) => this.taken(tracker, generation, bytes),
                cannot: (why) => {
                    this.note = `The target runs, and this session's debug adapter (${tracker.session.type}) cannot ` +
                        `read it while it runs: this is the table at the last stop. (${why})`;
                    this.stale = true;
                    this.updated(false);
                },
            }).catch(() => {});
        }
        this.updated(false);
    }

    /**
     * A table read while the target runs: kept and shown when its report
     * differs from the last of that table, unless the target has stopped
     * meanwhile.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {number} generation the tracker's when the reads began
     * @param {Uint8Array} bytes
     */
    async taken(tracker, generation, bytes) {
        const kept = this.sessions.get(tracker.session.id);
        const report = await this.decode(bytes);
        const entries = kept ? kept.history.entries : [];
        if (!kept || generation !== tracker.generation || entries[entries.length - 1].report === report)
            return;
        keep(kept, report, tracker.address, bytes, true);
        this.updated();
    }

    /** @param {import('./tracker').SessionTracker} tracker */
    ended(tracker) {
        if (this.session === tracker.session.id) {
            this.note = 'The debug session has ended: this is the table at its last stop.';
            this.stale = true;
            this.targetRuns = false;
            this.updated(false);
        }
    }

    /**
     * The user's choice of a report of the history, or null for the last.
     * @param {number | null} at
     */
    choose(at) {
        const kept = this.shownHistory();
        const count = kept ? kept.history.entries.length : 0;
        this.at = at === null || at < 0 || at >= count - 1 ? null : at;
        this.updated(false);
    }

    /** @param {number | null} slot */
    chooseSlot(slot) {
        this.slot = slot;
        this.updated(false);
    }

    /** @param {boolean} on */
    setComparing(on) {
        this.comparing = on;
        vscode.commands.executeCommand('setContext', 'dumpResources.comparing', on);
        this.updated();
    }
}

module.exports = { ResourceTable };
