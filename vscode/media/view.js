// @ts-check
// The Resource table view's page: it sets what the extension sends as
// text, never as HTML, as a dump is untrusted and a path can spell HTML.
// Each slot's lines stand in an element of their own, marked when they
// changed since the stop before, each line in one of its own, so that a
// line that wraps is indented under its slot. Below the report, the
// history: a line for each report, which shows that report when chosen,
// Previous and Next and the arrow keys to step through it, and a slot's
// lines at each report where they changed.
'use strict';
(() => {
    /** @type {{ postMessage(message: unknown): void }} */
    const vscode = /** @type {any} */ (globalThis).acquireVsCodeApi();
    /** @param {string} id */
    const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
    const slotControl = /** @type {HTMLSelectElement} */ ($('slot'));

    /**
     * @param {HTMLElement} pre
     * @param {{ slot: number | null, text: string }[]} pieces
     * @param {number[]} changed
     */
    function render(pre, pieces, changed) {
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
            for (const line of piece.text.split(/(?<=\n)/)) {
                const row = document.createElement('span');
                row.className = 'line';
                row.textContent = line;
                slot.append(row);
            }
            pre.append(slot);
        }
    }

    /**
     * The history's lines, each a button that shows its report.
     * @param {string[]} lines
     * @param {number} at the report shown
     */
    function history(lines, at) {
        const list = $('history');
        // Only what is new is added, so that a long history costs a stop
        // only its last line.
        while (list.children.length > lines.length)
            /** @type {Element} */ (list.lastElementChild).remove();
        lines.forEach((line, i) => {
            let button = /** @type {HTMLButtonElement | null} */ (list.children[i] && list.children[i].firstElementChild);
            if (!button) {
                const item = document.createElement('li');
                button = document.createElement('button');
                button.type = 'button';
                button.dataset.at = String(i);
                item.append(button);
                list.append(item);
            }
            if (button.textContent !== line)
                button.textContent = line;
            if (i === at)
                button.setAttribute('aria-current', 'true');
            else
                button.removeAttribute('aria-current');
        });
        // The entry shown stays in sight, however long the history: the
        // list scrolls, not the view, whose report stays where it is.
        const current = list.children[at];
        if (current) {
            const box = current.getBoundingClientRect();
            const frame = list.getBoundingClientRect();
            if (box.top < frame.top)
                list.scrollTop -= frame.top - box.top;
            else if (box.bottom > frame.bottom)
                list.scrollTop += box.bottom - frame.bottom;
        }
        /** @type {HTMLButtonElement} */ ($('previous')).disabled = at <= 0;
        /** @type {HTMLButtonElement} */ ($('next')).disabled = at < 0 || at >= lines.length - 1;
    }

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
        const { seq, pieces, changed, line, error, note } = message;
        $('status').textContent = error || note || '';
        $('status').className = error ? 'error' : '';
        $('line').textContent = error ? '' : line;
        render(pre, pieces, changed);
        pre.classList.toggle('stale', Boolean(note));
        $('recording').hidden = message.history.length === 0;
        shownAt = message.at;
        entries = message.history.length;
        history(message.history, message.at);
        slotControl.value = message.slot === null ? '' : String(message.slot);
        $('slot-history').textContent = message.slotHistory
            .map((/** @type {{ label: string, lines: string }} */ block) => `${block.label}:\n${block.lines}`).join('');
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
    document.addEventListener('keydown', (event) => {
        const target = /** @type {HTMLElement} */ (event.target);
        if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || target.closest('select, input'))
            return;
        if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
            event.preventDefault();
            step(event.key === 'ArrowLeft' ? -1 : 1);
        }
    });
    slotControl.addEventListener('change', () =>
        vscode.postMessage({ type: 'slot', slot: slotControl.value === '' ? null : Number(slotControl.value) }));
    vscode.postMessage({ type: 'ready' });
})();
