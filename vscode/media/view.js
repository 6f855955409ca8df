// The Resource table view's page: it sets what the extension sends as
// text, never as HTML, as a dump is untrusted and a path can spell HTML.
// Each slot's lines stand in an element of their own, marked when they
// changed since the last stop.
'use strict';
(() => {
    const vscode = acquireVsCodeApi();
    const $ = (id) => document.getElementById(id);
    window.addEventListener('message', (event) => {
        const { seq, pieces, changed, line, error, note } = event.data;
        $('status').textContent = error || note || '';
        $('status').className = error ? 'error' : '';
        $('line').textContent = error ? '' : line;
        const pre = $('report');
        pre.textContent = '';
        for (const piece of pieces) {
            if (piece.slot === null) {
                pre.append(piece.text);
                continue;
            }
            const slot = document.createElement('span');
            const marked = changed.includes(piece.slot);
            slot.className = marked ? 'slot changed' : 'slot';
            slot.dataset.slot = String(piece.slot);
            if (marked) {
                slot.setAttribute('role', 'group');
                slot.setAttribute('aria-label', `Slot ${piece.slot}, changed`);
            }
            slot.textContent = piece.text;
            pre.append(slot);
        }
        pre.classList.toggle('stale', Boolean(note));
        // When it is painted: after the next frame's layout and paint.
        requestAnimationFrame(() => setTimeout(() =>
            vscode.postMessage({ type: 'shown', seq, at: performance.timeOrigin + performance.now() })));
    });
    vscode.postMessage({ type: 'ready' });
})();
