// @ts-check
// The Resource table view in the Run and Debug side bar: a webview whose
// page (media/view.js, with the drawing that it shares with the page,
// media/draw.js) sets what this sends it as text, never as HTML. It
// sends what the sessions show (sessions.js) each time that changes: the
// report, its marks and lines, and of the history only the lines that the
// page does not hold yet, so that a report costs the same however long the
// history is; or the note alone, as each read while the target runs
// changes its time. It takes the user's choice of a report or a slot of
// the history.
'use strict';
const vscode = require('vscode');
const { pieces, slotsNamed } = require('./report.js');

/**
 * @typedef {{ first: number, start: number, lines: string[] }} HistoryUpdate
 * The history's lines that the page is to hold: those from first on, by
 * their place in the session; it keeps those it holds before start, and
 * takes lines for start on.
 *
 * @typedef {{ kind: 'state', seq: number, session: string, pieces: { slot: number | null, text: string }[],
 *             changed: number[], line: string, status: string, error: boolean, stale: boolean,
 *             history: HistoryUpdate, at: number, slot: number | null, slotHistory: string, scroll: boolean }
 *           | { kind: 'note', seq: number, status: string, stale: boolean }
 *           | { kind: 'empty', seq: number }} ViewMessage
 * What the extension sends the view's page. A state: the session's name
 * (empty when it is the only one), the report in pieces, the slots to mark,
 * the line above it, the status line (an error, or the note), whether it
 * is of before; the history's update, the entry shown by its place in the
 * session (-1 for none), the chosen slot and its history; and whether to
 * bring the first changed slot into sight, for a report just taken. A note:
 * the status line alone. Empty: nothing to show yet. The page answers each
 * state and empty message, once painted, with { type: 'shown', seq, at }.
 */

/**
 * The line above the report: which report it is, the last or an earlier
 * one, and what changed since the report it is compared with.
 * @param {import('./sessions').Shown} shown
 * @param {number} count the session's reports so far
 */
function headline(shown, count) {
    if (!shown.report)
        return '';
    const when = shown.running && shown.time ? ` at ${shown.time.toLocaleTimeString()}` : '';
    const which = shown.last ? `${shown.label}${when}, ${shown.running ? 'the last report' : 'the last stop'}`
        : `${shown.label}${when}, an earlier ${shown.running ? 'read' : 'stop'} (the last is Report ${count})`;
    if (!shown.comparing)
        return `${which}.`;
    if (shown.compared === null || shown.changed === null)
        return `${which}: the first report of this table.`;
    if (shown.changed.length === 0)
        return `${which}: no slot changed since ${shown.compared}.`;
    return `${which}: ${slotsNamed(shown.changed)} changed since ${shown.compared}.`;
}

class ReportView {
    /**
     * @param {vscode.ExtensionContext} context
     * @param {import('./sessions').Sessions} sessions
     */
    constructor(context, sessions) {
        this.context = context;
        this.sessions = sessions;
        /** @type {vscode.WebviewView | null} */
        this.view = null;
        this.seq = 0;
        // The seq of the last message that the page answers once painted.
        this.painted = 0;
        // What the page holds of the history: whose, and up to which
        // place (from the session's first report).
        /** @type {{ session: unknown, end: number } | null} */
        this.held = null;
        // The report last sent, to bring its changed slots into sight once.
        /** @type {unknown} */
        this.lastEntry = null;
        this.showEmitter = new vscode.EventEmitter();
        // Fires when the view has shown what the table gives (at once when
        // the view is not open), with the time it was painted at:
        // milliseconds since the epoch, as performance.timeOrigin +
        // performance.now() tell them in any process of the machine.
        this.onDidShow = this.showEmitter.event;
        sessions.onDidUpdate((noteOnly) => this.post(noteOnly));
    }

    /**
     * Sends the view what to show, or only its note.
     * @param {boolean} [noteOnly]
     */
    post(noteOnly = false) {
        const seq = ++this.seq;
        if (!this.view) {
            this.showEmitter.fire(performance.timeOrigin + performance.now());
            return;
        }
        const shown = this.sessions.shown();
        const reports = this.sessions.shownSession();
        /** @type {ViewMessage} */
        let message;
        if (shown === null || !reports) {
            this.painted = seq;
            this.held = null;
            message = { kind: 'empty', seq };
        } else if (noteOnly && this.held && this.held.session === reports) {
            message = { kind: 'note', seq, status: shown.last && shown.error ? shown.error : shown.note,
                stale: Boolean(shown.report && shown.stale) };
        } else {
            this.painted = seq;
            const history = reports.history;
            const end = history.first + history.lines.length;
            const start = this.held && this.held.session === reports && this.held.end >= history.first
                ? Math.min(this.held.end, end) : history.first;
            this.held = { session: reports, end };
            const entry = shown.at >= 0 ? history.entries[shown.at] : null;
            const scroll = shown.last && entry !== null && entry !== this.lastEntry;
            this.lastEntry = entry;
            const error = Boolean(shown.last && shown.error);
            message = {
                kind: 'state',
                seq,
                session: this.sessions.sessions.size > 1 ? shown.session : '',
                pieces: pieces(shown.report),
                changed: shown.changed || [],
                line: headline(shown, end),
                status: error ? /** @type {string} */ (shown.error) : shown.report ? shown.note : '',
                error,
                stale: Boolean(shown.report && shown.stale),
                history: { first: history.first, start, lines: history.lines.slice(start - history.first) },
                at: shown.at >= 0 ? history.first + shown.at : -1,
                slot: shown.slot,
                slotHistory: shown.slotHistory,
                scroll,
            };
        }
        // A view disposed meanwhile takes no message; the next resolve
        // sends it again.
        this.view.webview.postMessage(message).then(undefined, () => {});
    }

    /** @param {vscode.WebviewView} view */
    resolveWebviewView(view) {
        this.view = view;
        this.held = null;
        const webview = view.webview;
        const media = vscode.Uri.joinPath(this.context.extensionUri, 'media');
        webview.options = { enableScripts: true, localResourceRoots: [media] };
        const draw = webview.asWebviewUri(vscode.Uri.joinPath(media, 'draw.js'));
        const script = webview.asWebviewUri(vscode.Uri.joinPath(media, 'view.js'));
        const style = webview.asWebviewUri(vscode.Uri.joinPath(media, 'view.css'));
        const slots = Array.from({ length: 24 }, (_, i) => `<option value="${i}">Slot ${i}</option>`).join('');
        webview.html = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src ${webview.cspSource}; style-src ${webview.cspSource}">
<link rel="stylesheet" href="${style}">
</head>
<body>
<p id="session"></p>
<p id="status">No debug session has stopped yet. At each stop, this view shows the resource table of the target.</p>
<p id="line"></p>
<pre id="report"></pre>
<section id="recording" hidden>
<h2>History</h2>
<p><button type="button" id="previous" aria-keyshortcuts="ArrowLeft">Previous</button> <button type="button" id="next" aria-keyshortcuts="ArrowRight">Next</button></p>
<ol id="history" tabindex="0" aria-label="History: the \u2190 and \u2192 keys step through it"></ol>
<p><label for="slot">Slot's history</label> <select id="slot"><option value="">none</option>${slots}</select></p>
<pre id="slot-history"></pre>
</section>
<script src="${draw}"></script>
<script src="${script}"></script>
</body>
</html>`;
        webview.onDidReceiveMessage((/** @type {any} */ message) => {
            if (!message)
                return;
            if (message.type === 'ready') {
                this.held = null;
                this.post();
            } else if (message.type === 'shown' && message.seq === this.painted) {
                this.showEmitter.fire(message.at);
            } else if (message.type === 'choose') {
                this.sessions.choose(typeof message.at === 'number' ? message.at : null);
            } else if (message.type === 'slot') {
                this.sessions.chooseSlot(typeof message.slot === 'number' ? message.slot : null);
            }
        });
        view.onDidDispose(() => {
            if (this.view === view)
                this.view = null;
        });
    }
}

module.exports = { ReportView, headline };
