// The page's only code: it hands a file to the tool's module and shows what
// the tool printed, the same bytes as the console tool's stdout. The module
// is the only decoder: the page only groups the report's lines by slot, to
// mark the slots whose lines differ between two reports.
'use strict';
(() => {
    // The tool reads no more than the table, so no more is read into memory.
    const TABLE_BYTES = 1824;
    const SLOT_BYTES = 76;
    const SLOTS = 24;
    const $ = (id) => document.getElementById(id);
    const moduleText = $('module').textContent;
    // A browser that has no WebAssembly, or whose Content-Security-Policy
    // does not know 'wasm-unsafe-eval' and so refuses to compile it, keeps
    // the page's message that says so, and its controls are disabled.
    const compiled = (async () => WebAssembly.compile(Uint8Array.from(atob(moduleText), (c) => c.charCodeAt(0))))();
    compiled.then(() => {
        $('needs').remove();
        prepare();
    }, () => {
        for (const id of ['file', 'file-b'])
            $(id).disabled = true;
    });
    // The first dump and the one to compare with: the ids of their elements
    // end in these suffixes. shown is the report on display: { name, bytes,
    // text, slots }, slots[N] being slot N's lines.
    const sides = ['', '-b'].map((suffix) => ({ suffix, shown: null, runs: 0 }));
    let changed = []; // the slots whose lines differ between the two reports
    let dealt = 0;    // files dealt with, for whoever waits on one

    // A fresh instance of the module, compiled once, with its stdout and
    // stderr collected: the table is zero only at a process's start, so each
    // file gets an instance of its own. The next one is made ahead, after the
    // page has shown a report, so that a file chosen need not wait for it.
    function instance() {
        const out = [];
        const err = [];
        return compiled.then((compiledModule) => createDumpResources({
            noInitialRun: true,
            instantiateWasm(imports, receive) {
                WebAssembly.instantiate(compiledModule, imports).then((made) => receive(made, compiledModule));
                return {};
            },
            preRun: [(m) => m.FS.init(null, (c) => { if (c !== null) out.push(c); }, (c) => { if (c !== null) err.push(c); })],
        })).then((tool) => ({ tool, out, err }));
    }
    let spare = null;
    function prepare() {
        if (!spare) {
            spare = instance();
            // Its failure is runTool's to tell, when a file wants it.
            spare.catch(() => {});
        }
    }

    // Runs the tool on bytes, given to it as the file /dump. Resolves to
    // { out, err }, the bytes of its stdout and stderr.
    async function runTool(bytes) {
        const next = spare || instance();
        spare = null;
        const { tool, out, err } = await next;
        tool.FS.writeFile('/dump', bytes);
        tool.callMain(['/dump']);
        return { out: Uint8Array.from(out), err: Uint8Array.from(err) };
    }

    function show(text) {
        $('status').textContent = text;
    }

    // What the report cannot say of a file that is not one whole table: only
    // what holds for every size, as the report shows the rest.
    function note(size) {
        if (size > TABLE_BYTES) {
            return `Only the first ${TABLE_BYTES} bytes of this file, the table, were read; it holds ${size}.` +
                (size >= 16384 ? ' A file this large may be a whole memory image: the manual, under TAKING A DUMP,' +
                    ' shows how to cut the table out of one at its offset.' : '');
        }
        if (size < SLOT_BYTES || size === TABLE_BYTES)
            return '';
        const cut = size % SLOT_BYTES;
        const first = Math.ceil(size / SLOT_BYTES);
        let text = `This file holds ${size} of the table's ${TABLE_BYTES} bytes.`;
        if (cut > 0) {
            const rest = SLOT_BYTES - cut;
            text += ` It ends ${cut} ${cut > 1 ? 'bytes' : 'byte'} into slot ${Math.floor(size / SLOT_BYTES)}, whose` +
                (rest > 1 ? ` other ${rest} bytes read as zeros` : ' last byte reads as a zero') +
                ` that the file did not hold.`;
        }
        if (first === SLOTS - 1)
            text += ` Slot ${first}, which it does not reach, is shown empty.`;
        else if (first < SLOTS)
            text += ` Slots ${first} to ${SLOTS - 1}, which it does not reach, are shown empty.`;
        return text;
    }

    // Sets the report's text into pre: each slot's lines, its "Resource N"
    // line and the owner line after it, in an element of their own with
    // data-slot="N", and any other line as it is, so that the element's
    // text stays the tool's. Returns the slots' lines by slot.
    function render(pre, text) {
        const slots = [];
        let slot = null;
        pre.textContent = '';
        for (const line of text.match(/[^\n]*\n|[^\n]+$/g) || []) {
            const start = /^Resource (\d+) : /.exec(line);
            if (start) {
                slot = document.createElement('span');
                slot.className = 'slot';
                slot.dataset.slot = start[1];
                slots[start[1]] = '';
                pre.append(slot);
            } else if (!slot || !line.startsWith('  owner: ')) {
                slot = null;
            }
            if (slot)
                slots[slot.dataset.slot] += line;
            (slot || pre).append(line);
        }
        return slots;
    }

    // Marks the slots whose lines differ when two reports are shown, and
    // says so in the summary.
    function compare() {
        const [a, b] = sides.map((side) => side.shown);
        changed = [];
        for (const el of document.querySelectorAll('.slot')) {
            el.classList.remove('changed');
            el.removeAttribute('role');
            el.removeAttribute('aria-label');
        }
        let summary = '';
        if (a && b) {
            const none = [a, b].filter((r) => r.slots.length === 0).map((r) => r.name);
            if (none.length > 0) {
                summary = `${none.join(' and ')} ${none.length > 1 ? 'give' : 'gives'} no report` +
                    ` (fewer than ${SLOT_BYTES} bytes, one slot): no slot is compared.`;
            } else {
                for (let i = 0; i < SLOTS; i++)
                    if (a.slots[i] !== b.slots[i])
                        changed.push(i);
                for (const i of changed) {
                    for (const side of sides) {
                        const el = $('report' + side.suffix).querySelector(`[data-slot="${i}"]`);
                        el.classList.add('changed');
                        el.setAttribute('role', 'group');
                        el.setAttribute('aria-label', `Slot ${i}, changed`);
                    }
                }
                summary = changed.length === 0 ? 'The two reports are the same: no slot differs.'
                    : `${changed.length} of the ${SLOTS} slots ${changed.length > 1 ? 'differ' : 'differs'}:` +
                        ` ${changed.join(', ')}.`;
            }
        }
        $('summary').textContent = summary;
        align();
    }

    // Side by side, each slot's lines stand level with the other report's:
    // the reports start level, and each pair of slots takes the height of
    // the taller. Only space is added, never text.
    // All sizes are read first, then all set, so that the browser lays the
    // page out once.
    function align() {
        const pres = sides.map((side) => $('report' + side.suffix));
        for (const el of [...pres, ...document.querySelectorAll('.slot')])
            el.style.marginTop = el.style.minHeight = '';
        if (!sides.every((side) => side.shown) || pres[0].parentElement.offsetTop !== pres[1].parentElement.offsetTop)
            return;
        const [top, other] = pres[0].offsetTop < pres[1].offsetTop ? pres : [pres[1], pres[0]];
        const lower = other.offsetTop - top.offsetTop;
        const pairs = [];
        for (let i = 0; i < SLOTS; i++) {
            const pair = pres.map((pre) => pre.querySelector(`[data-slot="${i}"]`));
            if (pair[0] && pair[1])
                pairs.push([pair, Math.max(pair[0].offsetHeight, pair[1].offsetHeight)]);
        }
        top.style.marginTop = `calc(0.5rem + ${lower}px)`;
        for (const [pair, height] of pairs)
            for (const el of pair)
                el.style.minHeight = `${height}px`;
    }

    // What Save and Copy give: the one report shown, or, with two, a plain
    // text comparison: the summary, then each changed slot's lines from the
    // first report and from the second, each under its file's name.
    function output() {
        const [a, b] = sides.map((side) => side.shown);
        if (!a || !b) {
            const r = a || b;
            return { name: `${r.name}.txt`, bytes: r.bytes, text: r.text };
        }
        // Each file with its size and its note, so that a short file's
        // zeros are not read as the target's.
        let text = `dump_resources: ${a.name} compared with ${b.name}\n`;
        for (const side of sides)
            text += [$('info' + side.suffix).textContent, $('note' + side.suffix).textContent].filter(Boolean).join('\n') + '\n';
        text += `${$('summary').textContent}\n`;
        if (a.slots.length === 0 || b.slots.length === 0)
            text += `\n${a.name}:\n${a.text}\n${b.name}:\n${b.text}`;
        for (const i of changed)
            text += `\n${a.name}:\n${a.slots[i]}${b.name}:\n${b.slots[i]}`;
        return { name: `${a.name}-compared-with-${b.name}.txt`, text };
    }

    // Each report's time from its file chosen to its report shown is the
    // performance entry "report"; with two reports, to both reports and
    // their marks shown, "compare" (User Timing measures).
    async function load(file, side) {
        const start = performance.now();
        const run = ++side.runs;
        const sfx = side.suffix;
        $('save').disabled = $('copy').disabled = true;
        show('');
        side.shown = null;
        if (sfx) {
            $('second').hidden = false;
            document.querySelector('main').classList.add('two');
        }
        $('info' + sfx).textContent = `${file.name}, ${file.size} bytes`;
        // A dump to compare with, and none to compare it with yet: the
        // first column says what it waits for.
        if (sfx && sides[0].runs === 0)
            $('info').textContent = `No dump file chosen yet: choose one under Dump file, or drop one on the page, to compare ${file.name} with.`;
        $('note' + sfx).textContent = note(file.size);
        $('report' + sfx).textContent = '';
        compare();
        try {
            const bytes = new Uint8Array(await file.slice(0, TABLE_BYTES).arrayBuffer());
            const result = await runTool(bytes);
            if (run === side.runs) {
                // Set as text: a dump is untrusted, and a path can spell HTML.
                const text = new TextDecoder().decode(result.out);
                side.shown = { name: file.name, bytes: result.out, text, slots: render($('report' + sfx), text) };
                compare();
                if (result.err.length > 0)
                    show(new TextDecoder().decode(result.err));
                performance.measure(sides.every((s) => s.shown) ? 'compare' : 'report', { start });
            }
        } catch (e) {
            if (run === side.runs)
                show(`Cannot read ${file.name}: ${e.message || e}`);
        }
        $('save').disabled = $('copy').disabled = !sides.some((s) => s.shown);
        document.body.dataset.runs = String(++dealt);
        // Once the report is painted.
        requestAnimationFrame(() => setTimeout(prepare));
    }

    // Copies text where the clipboard API is, and otherwise, outside a
    // secure context, as a copy of a selection, which a click allows; where
    // neither can, selects the report and says how to copy it by hand.
    async function copy(text) {
        try {
            if (navigator.clipboard && window.isSecureContext) {
                await navigator.clipboard.writeText(text);
                return show('Copied.');
            }
        } catch (e) {
            // Refused: try a selection.
        }
        const area = document.createElement('textarea');
        area.className = 'offscreen';
        area.value = text;
        document.body.append(area);
        area.select();
        let copied = false;
        try {
            copied = document.execCommand('copy');
        } catch (e) {
            copied = false;
        }
        area.remove();
        $('copy').focus();
        if (copied)
            return show('Copied.');
        window.getSelection().selectAllChildren($('reports'));
        show('This browser lets the page copy nothing here: the text is selected, so press Ctrl+C (⌘C on a Mac) to copy it.');
    }

    for (const side of sides) {
        $('file' + side.suffix).addEventListener('change', (e) => {
            if (e.target.files.length > 0)
                load(e.target.files[0], side);
        });
    }
    document.body.addEventListener('dragover', (e) => {
        e.preventDefault();
        document.body.classList.add('dragging');
    });
    document.body.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.body.addEventListener('drop', (e) => {
        e.preventDefault();
        document.body.classList.remove('dragging');
        if (e.dataTransfer && e.dataTransfer.files.length > 0)
            load(e.dataTransfer.files[0], sides[0]);
    });
    $('save').addEventListener('click', () => {
        const saved = output();
        const url = URL.createObjectURL(new Blob([saved.bytes || saved.text], { type: 'text/plain' }));
        const a = document.createElement('a');
        a.href = url;
        a.download = saved.name;
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 1000);
    });
    $('copy').addEventListener('click', () => copy(output().text));
    window.addEventListener('resize', align);
})();
