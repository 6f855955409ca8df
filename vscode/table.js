// @ts-check
// The resource table's reports as the view shows them, each debug session's
// its own: at each stop, the table read (reader.js) and handed to the
// tool's module, which prints its report; while the target runs, the same
// table read live (live.js), where the adapter can, and each report that
// differs from the last; each report kept in the session's history,
// compared with the last report of the same table (the same address); or
// the one line that says why a stop has none. The view shows the session
// that VS Code shows (its active debug session), and which report of its
// history, and which slot's history, is the user's to choose.
'use strict';
const vscode = require('vscode');
const { History } = require('./report.js');
const { oneLine, readAtStop, TargetGone } = require('./reader.js');
const { control, watch } = require('./live.js');

// The period of the live reads that the setting may give, in ms, besides 0,
// none; and what it is when the setting gives none that may be.
const INTERVAL = { min: 20, max: 3600000, default: 500 };
// How many reports a session keeps, at most, when the setting gives no
// other: the oldest are dropped.
const HISTORY_LIMIT = 10000;

/**
 * @typedef {{ control: import('./live').Control, worked: boolean }} LiveReads
 * A session's reads while its target runs: their control, and whether one
 * has been answered since they began.
 *
 * @typedef {{ report: string, changed: number[] | null, at: number, first: number, last: boolean,
 *             label: string, running: boolean, time: Date | null, compared: string | null, comparing: boolean,
 *             slot: number | null, slotHistory: string,
 *             error: string | null, note: string, stale: boolean, session: string }} Shown
 * What the view shows: the report chosen (the last, unless the user chose
 * another), at its place in the history counted from the session's first
 * report (first is the place of the oldest kept), its label, whether it was
 * read while the target ran and when, the label of the report it is
 * compared with (the last before it of the same table), and the slots to
 * mark in it; the chosen slot's history, the line that says why the last
 * stop has no report, the note beside the report, which is of before when
 * stale, and the session's name.
 */

/** A session's reports, and what the view says of them. */
class SessionReports {
    /** @param {vscode.DebugSession} session */
    constructor(session) {
        this.session = session;
        this.history = new History();
        /** @type {{ bytes: Uint8Array, time: Date }[]} each entry's table as it was read, and when */
        this.reads = [];
        /** @type {string | null} why the last stop has no report */
        this.error = null;
        this.note = '';
        this.stale = false;
        this.targetRuns = false;
        /** @type {number | null} the entry chosen, or null for the last */
        this.at = null;
        /** @type {number | null} */
        this.slot = null;
        /** @type {LiveReads | null} */
        this.live = null;
        // Whether the session has ended.
        this.ended = false;
        // Whether a read while the target ran has ever been answered.
        this.readWhileRunning = false;
        /** @type {Date | null} when the table was last read, at a stop or while it ran */
        this.lastRead = null;
        this.gone = false;
    }

    last() {
        const entries = this.history.entries;
        return entries[entries.length - 1];
    }

    /** What the last report is, in the words of a note. */
    lastTaken() {
        const last = this.last();
        if (!last)
            return 'there is no report';
        if (!last.running)
            return 'this is the table at the last stop';
        return `this is ${last.label} at ${this.reads[this.reads.length - 1].time.toLocaleTimeString()}, ` +
            'the last table taken';
    }

    /**
     * Keeps a report, labelled by its place in the session, with its table
     * as it was read, and when; drops the oldest beyond limit.
     * @param {string} report
     * @param {string | null} key the table's address
     * @param {Uint8Array} bytes
     * @param {boolean} running whether it was read while the target ran
     * @param {number} limit
     */
    keep(report, key, bytes, running, limit) {
        const history = this.history;
        history.add(`Report ${history.first + history.entries.length + 1}`, report, key, running);
        this.reads.push({ bytes: Uint8Array.from(bytes), time: new Date() });
        const over = this.reads.length - limit;
        if (over > 0) {
            history.drop(over);
            this.reads.splice(0, over);
            if (this.at !== null)
                this.at = this.at >= over ? this.at - over : null;
        }
    }
}

class ResourceTable {
    /**
     * @param {(bytes: Uint8Array) => Promise<string>} decode the tool's report of a table
     */
    constructor(decode) {
        this.decode = decode;
        this.comparing = true;
        /** @type {Map<string, SessionReports>} by the session's id */
        this.sessions = new Map();
        // The session shown, and the last that stopped, for when VS Code
        // shows none that has reports.
        /** @type {string | null} */
        this.lastShown = null;
        /** @type {string | null} */
        this.lastStopped = null;
        // The period of the live reads in use, the last that the setting
        // gave that may be.
        this.interval = INTERVAL.default;
        // Why the setting's value is not taken, or ''.
        this.intervalRefused = '';
        this.changeEmitter = new vscode.EventEmitter();
        // Fires with latest() when it has changed: at a stop, at a report
        // read while the target runs, and when the comparison is turned off
        // or on.
        this.onDidChange = this.changeEmitter.event;
        this.updateEmitter = new vscode.EventEmitter();
        // Fires when what the view shows has changed; with true when only
        // its note has.
        this.onDidUpdate = this.updateEmitter.event;
        this.readInterval();
    }

    /**
     * The id of the session shown: the one that VS Code shows, unless it
     * has ended or has no reports; else the last shown, unless it has ended
     * and another has not; the sessions that have ended are forgotten but
     * for the one shown.
     */
    shownId() {
        const active = vscode.debug.activeDebugSession;
        const live = (/** @type {string | null | undefined} */ id) => {
            const kept = id ? this.sessions.get(id) : undefined;
            return kept !== undefined && !kept.ended;
        };
        let shown = this.lastShown;
        if (active && live(active.id))
            shown = active.id;
        else if (live(this.lastStopped))
            shown = this.lastStopped;
        else if (!live(shown))
            shown = [...this.sessions.keys()].reverse().find(live) || shown;
        if (shown !== this.lastShown) {
            this.lastShown = shown;
            for (const [id, kept] of this.sessions)
                if (kept.ended && id !== shown)
                    this.sessions.delete(id);
        }
        return this.lastShown;
    }

    /** The shown session's reports, or undefined. */
    shownSession() {
        const id = this.shownId();
        return id === null ? undefined : this.sessions.get(id);
    }

    /**
     * The setting dumpResources.liveInterval, taken when it may be: 0, or
     * from INTERVAL.min to INTERVAL.max; else the last one taken stays,
     * and intervalRefused says why.
     * @returns {boolean} whether the period in use changed
     */
    readInterval() {
        const value = vscode.workspace.getConfiguration('dumpResources').get('liveInterval');
        const was = this.interval;
        if (typeof value === 'number' && Number.isInteger(value) &&
            (value === 0 || (value >= INTERVAL.min && value <= INTERVAL.max))) {
            this.interval = value;
            this.intervalRefused = '';
        } else {
            this.intervalRefused = `The setting dumpResources.liveInterval, ${JSON.stringify(value)}, is refused: it ` +
                `takes 0 (no reads while the target runs) or ${INTERVAL.min} to ${INTERVAL.max} ms.`;
        }
        return this.interval !== was;
    }

    historyLimit() {
        const value = vscode.workspace.getConfiguration('dumpResources').get('historyLimit');
        return typeof value === 'number' && Number.isInteger(value) && value >= 2 ? value : HISTORY_LIMIT;
    }

    /**
     * What latest() gives, for the session of that id or the one shown: the
     * last report, a stop's or one read while the target ran, and the slots
     * that changed, or the last stop's error; whether the target runs; and
     * the history, each entry's changed slots and whether it was read while
     * the target ran, by its place in the session.
     * @param {string} [id]
     */
    latest(id) {
        const kept = id === undefined ? this.shownSession() : this.sessions.get(id);
        const entries = kept ? kept.history.entries : [];
        const first = kept ? kept.history.first : 0;
        const last = kept && kept.error === null ? kept.last() : undefined;
        return {
            report: last ? last.report : null,
            changed: last && this.comparing ? last.changed : null,
            error: kept ? kept.error : null,
            running: kept ? kept.targetRuns : false,
            history: entries.map((/** @type {import('../web/report').Entry} */ entry, /** @type {number} */ i) =>
                ({ stop: first + i + 1, changed: entry.changed, running: entry.running })),
        };
    }

    /**
     * The line that the view shows beside the report of the session of that
     * id, or of the one shown: the last stop's error, or the note.
     * @param {string} [id]
     */
    noteLine(id) {
        const kept = id === undefined ? this.shownSession() : this.sessions.get(id);
        return kept ? kept.error || this.noteOf(kept) : '';
    }

    /** @returns {Shown | null} */
    shown() {
        const kept = this.shownSession();
        if (!kept)
            return null;
        const entries = kept.history.entries;
        if (entries.length === 0 && kept.error === null)
            return null;
        // The last report, unless the user chose another; none when the
        // last stop has no report.
        const at = kept.at !== null ? kept.at : kept.error === null ? entries.length - 1 : -1;
        const entry = entries[at];
        let compared = null;
        for (let i = at - 1; entry && entry.changed !== null && i >= 0 && compared === null; i--)
            if (entries[i].key === entry.key)
                compared = entries[i].label;
        return {
            report: entry ? entry.report : '',
            changed: entry && this.comparing ? entry.changed : null,
            at,
            first: kept.history.first,
            last: kept.at === null,
            label: entry ? entry.label : '',
            running: entry ? entry.running : false,
            time: entry ? kept.reads[at].time : null,
            compared,
            comparing: this.comparing,
            slot: kept.slot,
            slotHistory: kept.slot === null || !entry ? '' : kept.history.slotText(kept.slot, entry.key),
            error: kept.error,
            note: this.noteOf(kept),
            stale: kept.stale,
            session: kept.session.name,
        };
    }

    /**
     * The note beside a session's report, with what it says of the reads
     * while the target runs, and of the setting refused.
     * @param {SessionReports} kept
     */
    noteOf(kept) {
        let note = kept.note;
        if (kept.live && kept.live.worked && !kept.stale && kept.lastRead) {
            const last = kept.last();
            const changed = last && last.running ? kept.reads[kept.reads.length - 1].time : null;
            note += ` Last read at ${kept.lastRead.toLocaleTimeString()}` +
                (changed ? `; last changed at ${changed.toLocaleTimeString()}.` : '; unchanged since the last stop.');
        }
        if (kept.targetRuns && this.intervalRefused)
            note += ` ${this.intervalRefused}`;
        return note;
    }

    /**
     * Tells the view, and latest()'s listeners, of a change of a session's;
     * nothing when it is not the session shown.
     * @param {SessionReports} kept
     * @param {boolean} [news] whether latest() changes too
     * @param {boolean} [noteOnly] whether only the note changed
     */
    updated(kept, news = true, noteOnly = false) {
        if (this.shownSession() !== kept)
            return;
        if (news)
            this.changeEmitter.fire(this.latest());
        this.updateEmitter.fire(noteOnly);
    }

    // The session that VS Code shows has changed: the view shows it, if it
    // has reports. latest() gives the shown session's, and fires at its
    // next report.
    activeChanged() {
        const was = this.lastShown;
        const kept = this.shownSession();
        if (kept && this.lastShown !== was)
            this.updated(kept, false);
    }

    /**
     * A session's reports, made at its first event.
     * @param {vscode.DebugSession} session
     */
    reportsOf(session) {
        let kept = this.sessions.get(session.id);
        if (!kept) {
            kept = new SessionReports(session);
            this.sessions.set(session.id, kept);
        }
        return kept;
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
        const kept = this.reportsOf(session);
        this.lastStopped = session.id;
        this.stopLive(kept);
        let error = null;
        let gone = false;
        try {
            const expression = vscode.workspace.getConfiguration('dumpResources', session.workspaceFolder).get('table');
            if (typeof expression !== 'string' || expression.trim() === '')
                throw new Error('The setting dumpResources.table names no table.');
            const { reference, bytes } = await readAtStop(tracker, body, expression);
            const report = await this.decode(bytes);
            if (generation !== tracker.generation)
                return;
            kept.keep(report, reference, bytes, false, this.historyLimit());
            kept.lastRead = new Date();
        } catch (e) {
            if (generation !== tracker.generation)
                return;
            gone = e instanceof TargetGone;
            error = gone ? null : oneLine(e);
        }
        kept.error = error;
        kept.targetRuns = false;
        kept.at = null;
        kept.gone = gone;
        kept.note = gone ? `The target of this session is gone: ${kept.lastTaken()}.` : '';
        kept.stale = gone;
        this.updated(kept);
    }

    /**
     * The target set running: the last report stays, under a note; where
     * the last stop gave a report, its table is read live at the same
     * address, every dumpResources.liveInterval milliseconds, and once the
     * adapter has answered a read, the note says so; or that it cannot.
     * @param {import('./tracker').SessionTracker} tracker
     */
    running(tracker) {
        const kept = this.sessions.get(tracker.session.id);
        if (!kept)
            return;
        kept.targetRuns = true;
        kept.note = 'The target runs: this is the table at the last stop.';
        kept.stale = true;
        this.startLive(tracker, kept);
        this.updated(kept, false);
    }

    /**
     * Reads a running target's table at the last stop's address, where the
     * last stop gave a report of it and the period is not 0.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {SessionReports} kept
     */
    startLive(tracker, kept) {
        const last = kept.last();
        if (!last || kept.error !== null || tracker.address === null || last.key !== tracker.address ||
            this.interval === 0 || kept.gone)
            return;
        const live = { control: control(this.interval), worked: false };
        kept.live = live;
        const generation = tracker.generation;
        const mine = () => kept.live === live && generation === tracker.generation;
        watch(tracker, tracker.address, live.control, kept.reads[kept.reads.length - 1].bytes, {
            read: (at) => {
                if (!mine())
                    return;
                const first = !live.worked;
                live.worked = kept.readWhileRunning = true;
                kept.lastRead = at;
                if (first) {
                    kept.note = `The target runs: its table is read every ${live.control.interval} ms, without ` +
                        'halting it.';
                    kept.stale = false;
                }
                this.updated(kept, false, !first);
            },
            taken: (bytes) => this.taken(tracker, kept, generation, bytes),
            cannot: (why) => {
                if (!mine())
                    return;
                kept.note = kept.readWhileRunning
                    ? `The table can no longer be read while the target runs (${why}): ${kept.lastTaken()}.`
                    : `The target runs, and this session's debug adapter (${tracker.session.type}) cannot read it ` +
                        `while it runs: this is the table at the last stop. (${why})`;
                kept.stale = true;
                kept.live = null;
                this.updated(kept, false);
            },
            gone: () => {
                if (!mine())
                    return;
                kept.gone = true;
                kept.note = `The target of this session is gone: ${kept.lastTaken()}.`;
                kept.stale = true;
                kept.live = null;
                this.updated(kept, false);
            },
        }).catch(() => {});
    }

    /** @param {SessionReports} kept */
    stopLive(kept) {
        if (kept.live) {
            kept.live.control.stopped = true;
            kept.live.control.wake();
            kept.live = null;
        }
    }

    /**
     * The setting of the live reads' period changed: the reads under way
     * take the new one at once, or end, or begin where none were.
     * @param {Map<string, import('./tracker').SessionTracker>} trackers by session id
     */
    intervalChanged(trackers) {
        this.readInterval();
        for (const kept of this.sessions.values()) {
            if (!kept.targetRuns)
                continue;
            const tracker = trackers.get(kept.session.id);
            if (kept.live && this.interval > 0) {
                kept.live.control.interval = this.interval;
                kept.live.control.wake();
                if (kept.live.worked)
                    kept.note = `The target runs: its table is read every ${this.interval} ms, without halting it.`;
            } else if (kept.live) {
                this.stopLive(kept);
                kept.note = 'The target runs: this is the table at the last stop; it is not read while it runs ' +
                    '(dumpResources.liveInterval is 0).';
                kept.stale = true;
            } else if (tracker && this.interval > 0 && !kept.gone) {
                this.startLive(tracker, kept);
            }
            this.updated(kept, false);
        }
    }

    /**
     * A table read while the target runs: kept and shown when its report
     * differs from the last of that table, unless the target has stopped
     * meanwhile.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {SessionReports} kept
     * @param {number} generation the tracker's when the reads began
     * @param {Uint8Array} bytes
     */
    async taken(tracker, kept, generation, bytes) {
        const report = await this.decode(bytes);
        // Changed as the History tells a change: by the slots' lines.
        const changed = kept.history.changes(report, tracker.address);
        if (generation !== tracker.generation || !changed || changed.length === 0)
            return;
        kept.keep(report, tracker.address, bytes, true, this.historyLimit());
        this.updated(kept);
    }

    /**
     * The target of a session has exited.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {{ exitCode?: number }} body the exited event's
     */
    exited(tracker, body) {
        const kept = this.sessions.get(tracker.session.id);
        if (!kept)
            return;
        this.stopLive(kept);
        kept.gone = true;
        kept.targetRuns = false;
        const status = typeof body.exitCode === 'number' ? ` with status ${body.exitCode}` : '';
        kept.note = `The target has exited${status}: ${kept.lastTaken()}.`;
        kept.stale = true;
        this.updated(kept, false);
    }

    /**
     * A session has ended: VS Code says so, or its adapter has exited.
     * @param {vscode.DebugSession} session
     */
    ended(session) {
        const kept = this.sessions.get(session.id);
        if (!kept || kept.ended)
            return;
        this.stopLive(kept);
        kept.ended = true;
        kept.note = `The debug session has ended: ${kept.lastTaken()}.`;
        kept.stale = true;
        kept.targetRuns = false;
        this.updated(kept, false);
    }

    /**
     * The user's choice of a report of the shown session's history, by its
     * place in the history as the view counts it (from the session's first
     * report), or null for the last.
     * @param {number | null} place
     */
    choose(place) {
        const kept = this.shownSession();
        if (!kept)
            return;
        const at = place === null ? null : place - kept.history.first;
        const count = kept.history.entries.length;
        kept.at = at === null || at < 0 || at >= count - 1 ? null : at;
        this.updated(kept, false);
    }

    /** @param {number | null} slot */
    chooseSlot(slot) {
        const kept = this.shownSession();
        if (!kept)
            return;
        kept.slot = slot;
        this.updated(kept, false);
    }

    /** @param {boolean} on */
    setComparing(on) {
        this.comparing = on;
        vscode.commands.executeCommand('setContext', 'dumpResources.comparing', on);
        const kept = this.shownSession();
        if (kept)
            this.updated(kept);
        else
            this.changeEmitter.fire(this.latest());
    }
}

module.exports = { ResourceTable, SessionReports, INTERVAL, HISTORY_LIMIT };
