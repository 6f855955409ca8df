// @ts-check
// The Resource table view in the Run and Debug side bar: a webview whose
// page (media/view.js, with the drawing that it shares with the page,
// media/draw.js) sets what this sends it as text, never as HTML. It
// sends what the table shows (table.js) each time that changes, and takes
// the user's choice of a report or a slot of the history.
'use strict';
const vscode = require('vscode');
const { pieces, slotsNamed } = require('./report.js');

/**
 * The line above the report: which report it is, the last stop's or an
 * earlier one, and what changed since the report it is compared with.
 * @param {import('./table').Shown} shown
 * @param {number} count the reports in the history
 */
function headline(shown, count) {
    if (!shown.report)
        return '';
    const when = shown.running && shown.time ? ` at ${shown.time.toLocaleTimeString()}` : '';
    const which = shown.last ? `${shown.label}${when}, ${shown.running ? 'the last read' : 'the last stop'}`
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
     * @param {import('./table').ResourceTable} table
     */
    constructor(context, table) {
        this.context = context;
        this.table = table;
        /** @type {vscode.WebviewView | null} */
        this.view = null;
        this.seq = 0;
        this.showEmitter = new vscode.EventEmitter();
        // Fires when the view has shown what the table gives (at once when
        // the view is not open), with the time it was painted at:
        // milliseconds since the epoch, as performance.timeOrigin +
        // performance.now() tell them in any process of the machine.
        this.onDidShow = this.showEmitter.event;
        table.onDidUpdate(() => this.post());
    }

    // Sends the view what to show: the report in pieces, the slots to mark,
    // the lines above it, and the history.
    post() {
        const seq = ++this.seq;
        if (!this.view) {
            this.showEmitter.fire(performance.timeOrigin + performance.now());
            return;
        }
        const shown = this.table.shown();
        const message = shown === null ? { seq, empty: true } : {
            seq,
            pieces: pieces(shown.report),
            changed: shown.changed || [],
            line: headline(shown, shown.lines.length),
            error: shown.last ? shown.error : null,
            note: shown.report ? shown.note : '',
            stale: Boolean(shown.report && shown.stale),
            history: shown.lines,
            at: shown.at,
            slot: shown.slot,
            slotHistory: shown.slotHistory,
        };
        // A view disposed meanwhile takes no message; the next resolve
        // sends it again.
        this.view.webview.postMessage(message).then(undefined, () => {});
    }

    /** @param {vscode.WebviewView} view */
    resolveWebviewView(view) {
        this.view = view;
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
            if (message.type === 'ready')
                this.post();
            else if (message.type === 'shown' && message.seq === this.seq)
                this.showEmitter.fire(message.at);
            else if (message.type === 'choose')
                this.table.choose(typeof message.at === 'number' ? message.at : null);
            else if (message.type === 'slot')
                this.table.chooseSlot(typeof message.slot === 'number' ? message.slot : null);
        });
        view.onDidDispose(() => {
            if (this.view === view)
                this.view = null;
        });
    }
}

module.exports = { ReportView };
