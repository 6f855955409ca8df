// @ts-check
// The Resource table view's page: it draws what the extension sends (the
// messages of view.js's ViewMessage) with the drawing that it shares with
// the page (draw.js, loaded before it), as text, never as HTML: the
// report, its slots marked that changed since the stop before, and below
// it the history, a line for each report, which shows that report when
// chosen, Previous and Next and the arrow keys to step through it, and a
// slot's lines at each report where they changed. The line above the
// report stays in sight as it scrolls, and a report just taken is scrolled
// to its first changed slot.
'use strict';
(() => {
    /** @type {{ postMessage(message: unknown): void }} */
    const vscode = /** @type {any} */ (globalThis).acquireVsCodeApi();
    /** @type {any} */
    const draw = /** @type {any} */ (globalThis).dumpResourcesDraw;
    /** @param {string} id */
    const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
    const slotControl = /** @type {HTMLSelectElement} */ ($('slot'));

    // The entry shown, by its place in the session, and the first and the
    // last places that the history holds, for Previous and Next.
    let shownAt = -1;
    let first = 0;
    let end = 0;
    /** @param {number} by */
    function step(by) {
        const at = shownAt + by;
        if (shownAt >= 0 && at >= first && at < end)
            vscode.postMessage({ type: 'choose', at });
    }

    /**
     * Scrolls the first changed slot into sight, below the line above the
     * report, which stays in sight, where it is not.
     * @param {HTMLElement} pre
     */
    function toFirstChange(pre) {
        const slot = /** @type {HTMLElement | null} */ (pre.querySelector('.slot.changed'));
        if (!slot)
            return;
        const top = $('line').getBoundingClientRect().bottom;
        const box = slot.getBoundingClientRect();
        if (box.top < top || box.top > window.innerHeight - Math.min(box.height, 40))
            window.scrollBy(0, box.top - top);
    }

    /**
     * @param {string} text
     * @param {boolean} error
     * @param {boolean} stale
     */
    function status(text, error, stale) {
        $('status').textContent = text;
        $('status').className = error ? 'error' : '';
        $('report').classList.toggle('stale', stale);
    }

    /** @param {number} seq */
    function painted(seq) {
        // After the next frame's layout and paint.
        requestAnimationFrame(() => setTimeout(() =>
            vscode.postMessage({ type: 'shown', seq, at: performance.timeOrigin + performance.now() })));
    }

    window.addEventListener('message', (event) => {
        /** @type {import('../view').ViewMessage} */
        const message = event.data;
        if (message.kind === 'empty') {
            vscode.postMessage({ type: 'shown', seq: message.seq, at: performance.timeOrigin + performance.now() });
            return;
        }
        if (message.kind === 'note') {
            status(message.status, false, message.stale);
            return;
        }
        const pre = $('report');
        $('session').textContent = message.session ? `Session: ${message.session}` : '';
        status(message.status, message.error, message.stale);
        $('line').textContent = message.error ? '' : message.line;
        draw.report(pre, message.pieces);
        draw.marks(pre, message.changed);
        const history = message.history;
        first = history.first;
        end = history.start + history.lines.length;
        $('recording').hidden = end === first;
        shownAt = message.at;
        draw.history($('history'), history, message.at);
        /** @type {HTMLButtonElement} */ ($('previous')).disabled = shownAt <= first;
        /** @type {HTMLButtonElement} */ ($('next')).disabled = shownAt < 0 || shownAt >= end - 1;
        slotControl.value = message.slot === null ? '' : String(message.slot);
        $('slot-history').textContent = message.slotHistory;
        if (message.scroll)
            toFirstChange(pre);
        painted(message.seq);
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
