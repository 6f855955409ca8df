// @ts-check
// The drawing that the page and the VS Code view share: a report, its
// slots whose lines changed marked, and a history's list (stepped with the
// arrow keys), each into an element that the caller gives, as text alone:
// a dump is untrusted, and a path can spell HTML. Each slot's lines stand
// in an element of their own with data-slot="N", each line in one of its
// own, so that the element's text stays the tool's and a line that wraps
// can be indented under its slot.
//
// A script, not a module: it sets the global dumpResourcesDraw, as the page
// inlines it and the view's webview loads it, each before its own code.
'use strict';
var dumpResourcesDraw = (() => {
    /**
     * Sets a report into pre, from its pieces (web/report.js pieces()).
     * @param {HTMLElement} pre
     * @param {{ slot: number | null, text: string }[]} pieces
     */
    function report(pre, pieces) {
        pre.textContent = '';
        for (const piece of pieces) {
            if (piece.slot === null) {
                pre.append(piece.text);
                continue;
            }
            const slot = document.createElement('span');
            slot.className = 'slot';
            slot.dataset.slot = String(piece.slot);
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
     * Marks in pre exactly the slots changed, for the eye and for a
     * screen reader.
     * @param {HTMLElement} pre
     * @param {number[]} changed
     */
    function marks(pre, changed) {
        for (const el of /** @type {NodeListOf<HTMLElement>} */ (pre.querySelectorAll('.slot'))) {
            const marked = changed.includes(Number(el.dataset.slot));
            el.classList.toggle('changed', marked);
            if (marked) {
                el.setAttribute('role', 'group');
                el.setAttribute('aria-label', `Slot ${el.dataset.slot}, changed`);
            } else {
                el.removeAttribute('role');
                el.removeAttribute('aria-label');
            }
        }
    }

    /**
     * Sets a history's lines into list, each a button with data-at="I", I
     * its place in the history, the line at marked current and kept in
     * sight by scrolling the list alone. The update says which lines the
     * list is to hold, so that a long history costs a new report only its
     * new lines: those from update.first on, of which it keeps those it
     * holds before update.start, and takes update.lines for start on. With
     * no update, only the line marked current moves.
     * @param {HTMLElement} list
     * @param {{ first: number, start: number, lines: string[] } | null} update
     * @param {number} at the place of the line shown, or -1
     */
    function history(list, update, at) {
        /** @param {Element | null} item */
        const place = (item) => Number(/** @type {HTMLElement} */ (item && item.firstElementChild).dataset.at);
        if (update) {
            while (list.firstElementChild && place(list.firstElementChild) < update.first)
                list.firstElementChild.remove();
            while (list.lastElementChild && place(list.lastElementChild) >= update.start)
                list.lastElementChild.remove();
            update.lines.forEach((line, i) => {
                const item = document.createElement('li');
                const button = document.createElement('button');
                button.type = 'button';
                button.dataset.at = String(update.start + i);
                button.textContent = line;
                item.append(button);
                list.append(item);
            });
        }
        const marked = list.querySelector('button[aria-current]');
        const start = list.firstElementChild ? place(list.firstElementChild) : 0;
        const current = at >= start ? list.children[at - start] : undefined;
        const button = current ? /** @type {HTMLElement} */ (current.firstElementChild) : null;
        if (marked && marked !== button)
            marked.removeAttribute('aria-current');
        if (!current || !button)
            return;
        button.setAttribute('aria-current', 'true');
        const box = current.getBoundingClientRect();
        const frame = list.getBoundingClientRect();
        if (box.top < frame.top)
            list.scrollTop -= frame.top - box.top;
        else if (box.bottom > frame.bottom)
            list.scrollTop += box.bottom - frame.bottom;
    }

    /**
     * Steps a history with the Left and Right arrow keys, pressed outside a
     * form control and without Alt, Ctrl or Meta: calls step(-1 or 1,
     * whether Shift is held), which returns whether it stepped; the key's
     * own action (scrolling, selecting) is kept where it did not.
     * @param {(by: number, shift: boolean) => boolean} step
     */
    function arrowKeys(step) {
        document.addEventListener('keydown', (event) => {
            const target = /** @type {HTMLElement} */ (event.target);
            if (event.altKey || event.ctrlKey || event.metaKey || target.closest('input, select, textarea'))
                return;
            if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') &&
                step(event.key === 'ArrowLeft' ? -1 : 1, event.shiftKey))
                event.preventDefault();
        });
    }

    return { report, marks, history, arrowKeys };
})();
