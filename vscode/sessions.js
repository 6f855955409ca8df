// @ts-check
// The resource table's reports as the view shows them, each debug session's
// its own: at each stop, the table read (reader.js) and handed to the
// tool's module, which prints its report; while the target runs, the same
// table read live (live.js), where the adapter can, and each report that
// differs from the last; each report reports in the session's history,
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
 * report (first is the place of the oldest reports), its label, whether it was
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

class Sessions {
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
            const reports = id ? this.sessions.get(id) : undefined;
            return reports !== undefined && !reports.ended;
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
            for (const [id, reports] of this.sessions)
                if (reports.ended && id !== shown)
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
        const reports = id === undefined ? this.shownSession() : this.sessions.get(id);
        const entries = reports ? reports.history.entries : [];
        const first = reports ? reports.history.first : 0;
        const last = reports && reports.error === null ? reports.last() : undefined;
        // The history as it stands now, made into its entries only when
        // read: at each report it is fired to listeners that seldom read it,
        // and making thousands of entries each time costs what the History's
        // length does.
        const kept = entries.slice();
        /** @type {{ stop: number, changed: number[] | null, running: boolean }[] | undefined} */
        let history;
        return {
            report: last ? last.report : null,
            changed: last && this.comparing ? last.changed : null,
            error: reports ? reports.error : null,
            running: reports ? reports.targetRuns : false,
            get history() {
                history = history || kept.map((/** @type {import('../web/report').Entry} */ entry, /** @type {number} */ i) =>
                    ({ stop: first + i + 1, changed: entry.changed, running: entry.running }));
                return history;
            },
        };
    }

    /**
     * The line that the view shows beside the report of the session of that
     * id, or of the one shown: the last stop's error, or the note.
     * @param {string} [id]
     */
    noteLine(id) {
        const reports = id === undefined ? this.shownSession() : this.sessions.get(id);
        return reports ? reports.error || this.noteOf(reports) : '';
    }

    /** @returns {Shown | null} */
    shown() {
        const reports = this.shownSession();
        if (!reports)
            return null;
        const entries = reports.history.entries;
        if (entries.length === 0 && reports.error === null)
            return null;
        // The last report, unless the user chose another; none when the
        // last stop has no report.
        const at = reports.at !== null ? reports.at : reports.error === null ? entries.length - 1 : -1;
        const entry = entries[at];
        let compared = null;
        for (let i = at - 1; entry && entry.changed !== null && i >= 0 && compared === null; i--)
            if (entries[i].key === entry.key)
                compared = entries[i].label;
        return {
            report: entry ? entry.report : '',
            changed: entry && this.comparing ? entry.changed : null,
            at,
            first: reports.history.first,
            last: reports.at === null,
            label: entry ? entry.label : '',
            running: entry ? entry.running : false,
            time: entry ? reports.reads[at].time : null,
            compared,
            comparing: this.comparing,
            slot: reports.slot,
            slotHistory: reports.slot === null || !entry ? '' : reports.history.slotText(reports.slot, entry.key),
            error: reports.error,
            note: this.noteOf(reports),
            stale: reports.stale,
            session: reports.session.name,
        };
    }

    /**
     * The note beside a session's report, with what it says of the reads
     * while the target runs, and of the setting refused.
     * @param {SessionReports} reports
     */
    noteOf(reports) {
        let note = reports.note;
        if (reports.live && reports.live.worked && !reports.stale && reports.lastRead) {
            const last = reports.last();
            const changed = last && last.running ? reports.reads[reports.reads.length - 1].time : null;
            note += ` Last read at ${reports.lastRead.toLocaleTimeString()}` +
                (changed ? `; last changed at ${changed.toLocaleTimeString()}.` : '; unchanged since the last stop.');
        }
        if (reports.targetRuns && this.intervalRefused)
            note += ` ${this.intervalRefused}`;
        return note;
    }

    /**
     * Tells the view, and latest()'s listeners, of a change of a session's;
     * nothing when it is not the session shown.
     * @param {SessionReports} reports
     * @param {boolean} [news] whether latest() changes too
     * @param {boolean} [noteOnly] whether only the note changed
     */
    updated(reports, news = true, noteOnly = false) {
        if (this.shownSession() !== reports)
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
        const reports = this.shownSession();
        if (reports && this.lastShown !== was)
            this.updated(reports, false);
    }

    /**
     * A session's reports, made at its first event.
     * @param {vscode.DebugSession} session
     */
    reportsOf(session) {
        let reports = this.sessions.get(session.id);
        if (!reports) {
            reports = new SessionReports(session);
            this.sessions.set(session.id, reports);
        }
        return reports;
    }

    /**
     * A stop of a session: its table read, decoded and reports, unless the
     * target runs again first.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {any} body the stopped event's
     */
    async stopped(tracker, body) {
        const generation = tracker.generation;
        const session = tracker.session;
        const reports = this.reportsOf(session);
        this.lastStopped = session.id;
        this.stopLive(reports);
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
            reports.keep(report, reference, bytes, false, this.historyLimit());
            reports.lastRead = new Date();
        } catch (e) {
            if (generation !== tracker.generation)
                return;
            gone = e instanceof TargetGone;
            error = gone ? null : oneLine(e);
        }
        reports.error = error;
        reports.targetRuns = false;
        reports.at = null;
        reports.gone = gone;
        reports.note = gone ? `The target of this session is gone: ${reports.lastTaken()}.` : '';
        reports.stale = gone;
        this.updated(reports);
    }

    /**
     * The target set running: the last report stays, under a note; where
     * the last stop gave a report, its table is read live at the same
     * address, every dumpResources.liveInterval milliseconds, and once the
     * adapter has answered a read, the note says so; or that it cannot.
     * @param {import('./tracker').SessionTracker} tracker
     */
    running(tracker) {
        const reports = this.sessions.get(tracker.session.id);
        if (!reports)
            return;
        reports.targetRuns = true;
        reports.note = 'The target runs: this is the table at the last stop.';
        reports.stale = true;
        this.startLive(tracker, reports);
        this.updated(reports, false);
    }

    /**
     * Reads a running target's table at the last stop's address, where the
     * last stop gave a report of it and the period is not 0.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {SessionReports} reports
     */
    startLive(tracker, reports) {
        const last = reports.last();
        if (!last || reports.error !== null || tracker.address === null || last.key !== tracker.address ||
            this.interval === 0 || reports.gone)
            return;
        const live = { control: control(this.interval), worked: false };
        reports.live = live;
        const generation = tracker.generation;
        const mine = () => reports.live === live && generation === tracker.generation;
        watch(tracker, tracker.address, live.control, reports.reads[reports.reads.length - 1].bytes, {
            read: (at) => {
                if (!mine())
                    return;
                const first = !live.worked;
                live.worked = reports.readWhileRunning = true;
                reports.lastRead = at;
                if (first) {
                    reports.note = `The target runs: its table is read every ${live.control.interval} ms, without ` +
                        'halting it.';
                    reports.stale = false;
                }
                this.updated(reports, false, !first);
            },
            taken: (bytes) => this.taken(tracker, reports, generation, bytes),
            cannot: (why) => {
                if (!mine())
                    return;
                reports.note = reports.readWhileRunning
                    ? `The table can no longer be read while the target runs (${why}): ${reports.lastTaken()}.`
                    : `The target runs, and this session's debug adapter (${tracker.session.type}) cannot read it ` +
                        `while it runs: this is the table at the last stop. (${why})`;
                reports.stale = true;
                reports.live = null;
                this.updated(reports, false);
            },
            gone: () => {
                if (!mine())
                    return;
                reports.gone = true;
                reports.note = `The target of this session is gone: ${reports.lastTaken()}.`;
                reports.stale = true;
                reports.live = null;
                this.updated(reports, false);
            },
        }).catch(() => {});
    }

    /** @param {SessionReports} reports */
    stopLive(reports) {
        if (reports.live) {
            reports.live.control.stopped = true;
            reports.live.control.wake();
            reports.live = null;
        }
    }

    /**
     * The setting of the live reads' period changed: the reads under way
     * take the new one at once, or end, or begin where none were.
     * @param {Map<string, import('./tracker').SessionTracker>} trackers by session id
     */
    intervalChanged(trackers) {
        this.readInterval();
        for (const reports of this.sessions.values()) {
            if (!reports.targetRuns)
                continue;
            const tracker = trackers.get(reports.session.id);
            if (reports.live && this.interval > 0) {
                reports.live.control.interval = this.interval;
                reports.live.control.wake();
                if (reports.live.worked)
                    reports.note = `The target runs: its table is read every ${this.interval} ms, without halting it.`;
            } else if (reports.live) {
                this.stopLive(reports);
                reports.note = 'The target runs: this is the table at the last stop; it is not read while it runs ' +
                    '(dumpResources.liveInterval is 0).';
                reports.stale = true;
            } else if (tracker && this.interval > 0 && !reports.gone) {
                this.startLive(tracker, reports);
            }
            this.updated(reports, false);
        }
    }

    /**
     * A table read while the target runs: reports and shown when its report
     * differs from the last of that table, unless the target has stopped
     * meanwhile.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {SessionReports} reports
     * @param {number} generation the tracker's when the reads began
     * @param {Uint8Array} bytes
     */
    async taken(tracker, reports, generation, bytes) {
        const report = await this.decode(bytes);
        // Changed as the History tells a change: by the slots' lines.
        const changed = reports.history.changes(report, tracker.address);
        if (generation !== tracker.generation || !changed || changed.length === 0)
            return;
        reports.keep(report, tracker.address, bytes, true, this.historyLimit());
        this.updated(reports);
    }

    /**
     * The target of a session has exited.
     * @param {import('./tracker').SessionTracker} tracker
     * @param {{ exitCode?: number }} body the exited event's
     */
    exited(tracker, body) {
        const reports = this.sessions.get(tracker.session.id);
        if (!reports)
            return;
        this.stopLive(reports);
        reports.gone = true;
        reports.targetRuns = false;
        const status = typeof body.exitCode === 'number' ? ` with status ${body.exitCode}` : '';
        reports.note = `The target has exited${status}: ${reports.lastTaken()}.`;
        reports.stale = true;
        this.updated(reports, false);
    }

    /**
     * A session has ended: VS Code says so, or its adapter has exited.
     * @param {vscode.DebugSession} session
     */
    ended(session) {
        const reports = this.sessions.get(session.id);
        if (!reports || reports.ended)
            return;
        this.stopLive(reports);
        reports.ended = true;
        reports.note = `The debug session has ended: ${reports.lastTaken()}.`;
        reports.stale = true;
        reports.targetRuns = false;
        this.updated(reports, false);
    }

    /**
     * The user's choice of a report of the shown session's history, by its
     * place in the history as the view counts it (from the session's first
     * report), or null for the last.
     * @param {number | null} place
     */
    choose(place) {
        const reports = this.shownSession();
        if (!reports)
            return;
        const at = place === null ? null : place - reports.history.first;
        const count = reports.history.entries.length;
        reports.at = at === null || at < 0 || at >= count - 1 ? null : at;
        this.updated(reports, false);
    }

    /** @param {number | null} slot */
    chooseSlot(slot) {
        const reports = this.shownSession();
        if (!reports)
            return;
        reports.slot = slot;
        this.updated(reports, false);
    }

    /** @param {boolean} on */
    setComparing(on) {
        this.comparing = on;
        vscode.commands.executeCommand('setContext', 'dumpResources.comparing', on);
        const reports = this.shownSession();
        if (reports)
            this.updated(reports);
        else
            this.changeEmitter.fire(this.latest());
    }
}

module.exports = { Sessions, SessionReports, INTERVAL, HISTORY_LIMIT };
