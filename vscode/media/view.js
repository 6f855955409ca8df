// @ts-check
// The Resource table view's page: it draws what the extension sends with
// the drawing that it shares with the page (draw.js, loaded before it), as
// text, never as HTML: the report, its slots marked that changed since the
// stop before, and below it the history, a line for each report, which
// shows that report when chosen, Previous and Next and the arrow keys to
// step through it, and a slot's lines at each report where they changed.
'use strict';
(() => {
    /** @type {{ postMessage(message: unknown): void }} */
    const vscode = /** @type {any} */ (globalThis).acquireVsCodeApi();
    /** @type {any} */
    const draw = /** @type {any} */ (globalThis).dumpResourcesDraw;
    /** @param {string} id */
    const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
    const slotControl = /** @type {HTMLSelectElement} */ ($('slot'));

    // The entry shown, and how many there are, for Previous and Next.
    let shownAt = -1;
    let entries = 0;
    /** @param {number} by */
    function step(by) {
        const at = shownAt + by;
        if (shownAt >= 0 && at >= 0 && at < entries)
            vscode.postMessage({ type: 'choose', at });
    }

    window.addEventListener('message', (event) => {
        const message = event.data;
        const pre = $('report');
        if (message.empty) {
            vscode.postMessage({ type: 'shown', seq: message.seq, at: performance.timeOrigin + performance.now() });
            return;
        }
        const { seq, pieces, changed, line, error, note, stale } = message;
        $('status').textContent = error || note || '';
        $('status').className = error ? 'error' : '';
        $('line').textContent = error ? '' : line;
        draw.report(pre, pieces);
        draw.marks(pre, changed);
        pre.classList.toggle('stale', Boolean(stale));
        $('recording').hidden = message.history.length === 0;
        shownAt = message.at;
        entries = message.history.length;
        draw.history($('history'), message.history, message.at);
        /** @type {HTMLButtonElement} */ ($('previous')).disabled = shownAt <= 0;
        /** @type {HTMLButtonElement} */ ($('next')).disabled = shownAt < 0 || shownAt >= entries - 1;
        slotControl.value = message.slot === null ? '' : String(message.slot);
        $('slot-history').textContent = message.slotHistory;
        // When it is painted: after the next frame's layout and paint.
        requestAnimationFrame(() => setTimeout(() =>
            vscode.postMessage({ type: 'shown', seq, at: performance.timeOrigin + performance.now() })));
    });
    $('history').addEventListener('click', (event) => {
        const button = /** @type {HTMLElement} */ (event.target).closest('button');
        if (button)
            vscode.postMessage({ type: 'choose', at: Number(button.dataset.at) });
    });
    $('previous').addEventListener('click', () => step(-1));
    $('next').addEventListener('click', () => step(1));
    // <- and -> step the history; with Shift, the keys keep their own use.
    draw.arrowKeys((/** @type {number} */ by, /** @type {boolean} */ shift) => {
        if (shift)
            return false;
        step(by);
        return true;
    });
    slotControl.addEventListener('change', () =>
        vscode.postMessage({ type: 'slot', slot: slotControl.value === '' ? null : Number(slotControl.value) }));
    vscode.postMessage({ type: 'ready' });
})();
