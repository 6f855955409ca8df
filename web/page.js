// @ts-check
// The page's own code: it hands a file to the tool's module and shows what
// the tool printed, the same bytes as the console tool's stdout. The module
// is the only decoder: beside its report, the page marks the slots whose
// lines differ between two reports, and tells the history of a recording,
// several dumps of one table. What it shares with the VS Code extension,
// which the page inlines before this file: web/report.js, the decoder and
// the reports' comparison and history; web/draw.js, their drawing.
'use strict';
(() => {
    const shared = /** @type {any} */ (globalThis).dumpResourcesReport;
    /** @type {any} */
    const draw = /** @type {any} */ (globalThis).dumpResourcesDraw;
    const { TABLE_BYTES, SLOT_BYTES, SLOTS, History, dumpNumber, dumpName } = shared;
    /** @type {any} */
    const createDumpResources = /** @type {any} */ (globalThis).createDumpResources;
    /** @param {string} id */
    const $ = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
    /** @param {string} id */
    const control = (id) => /** @type {HTMLInputElement} */ (document.getElementById(id));
    const moduleText = $('module').textContent || '';
    // A browser that has no WebAssembly, or whose Content-Security-Policy
    // does not know 'wasm-unsafe-eval' and so refuses to compile it, keeps
    // the page's message that says so, and its controls are disabled.
    const compiled = (async () => WebAssembly.compile(Uint8Array.from(atob(moduleText), (c) => c.charCodeAt(0))))();
    const tool = shared.decoder({ compiled: () => compiled, create: createDumpResources });
    compiled.then(() => {
        $('needs').remove();
        tool.prepare();
    }, () => {
        for (const id of ['file', 'folder', 'file-b'])
            control(id).disabled = true;
    });

    /**
     * @typedef {{ name: string, size: number, bytes: Uint8Array, text: string, slots: string[] }} Shown
     * A report on display: its file's name and size, the tool's stdout, as
     * bytes and text, and its lines by slot.
     */
    // The first column and the second: the ids of their elements end in
    // these suffixes.
    const sides = ['', '-b'].map((suffix) => ({ suffix, shown: /** @type {Shown | null} */ (null), runs: 0 }));
    /** @type {number[]} */
    let changed = []; // the slots whose lines differ between the two reports
    let handled = 0;  // files handled, for whoever waits on one
    /**
     * The recording on display, when several files were chosen: its files
     * in order, their reports, their history, and the one shown.
     * @type {{ files: File[], reports: { bytes: Uint8Array, text: string }[], history: any, at: number } | null}
     */
    let recording = null;

    /**
     * A file's first bytes, the table: no more of a large file is read into
     * memory. A small one is read whole, which Chromium does several times
     * faster than a slice of it, as a recording of many files shows.
     * @param {File} file
     */
    async function tableOf(file) {
        const read = file.size <= SMALL_FILE ? file : file.slice(0, TABLE_BYTES);
        return new Uint8Array(await read.arrayBuffer()).subarray(0, TABLE_BYTES);
    }
    const SMALL_FILE = 65536;

    /**
     * The tool's report of a file's table.
     * @param {File} file
     */
    async function reportOf(file) {
        const result = await tool.run(await tableOf(file));
        return { bytes: result.out, text: new TextDecoder().decode(result.out), err: new TextDecoder().decode(result.err) };
    }

    /** @param {string} text */
    function show(text) {
        $('status').textContent = text;
    }

    // What the report cannot say of a file that is not one whole table: only
    // what holds for every size, as the report shows the rest.
    /** @param {number} size */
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

    // Marks the slots whose lines differ when two reports are shown, and
    // says so in the summary: in a recording, in the history's words.
    function compare() {
        const [a, b] = sides.map((side) => side.shown);
        changed = [];
        let summary = '';
        if (a && b) {
            const none = [a, b].filter((r) => r.slots.length === 0).map((r) => r.name);
            if (none.length > 0) {
                summary = `${none.join(' and ')} ${none.length > 1 ? 'give' : 'gives'} no report` +
                    ` (fewer than ${SLOT_BYTES} bytes, one slot): no slot is compared.`;
            } else {
                changed = shared.changedSlots(a.slots, b.slots);
                summary = changed.length === 0 ? 'The two reports are the same: no slot differs.'
                    : `${changed.length} of the ${SLOTS} slots ${changed.length > 1 ? 'differ' : 'differs'}:` +
                        ` ${changed.join(', ')}.`;
            }
        }
        for (const side of sides)
            draw.marks($('report' + side.suffix), changed);
        if (recording)
            summary = History.line(recording.history.entries[recording.at]);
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
            /** @type {HTMLElement} */ (el).style.marginTop = /** @type {HTMLElement} */ (el).style.minHeight = '';
        const parents = pres.map((pre) => /** @type {HTMLElement} */ (pre.parentElement));
        if (!sides.every((side) => side.shown) || parents[0].offsetTop !== parents[1].offsetTop)
            return;
        const [top, other] = pres[0].offsetTop < pres[1].offsetTop ? pres : [pres[1], pres[0]];
        const lower = other.offsetTop - top.offsetTop;
        /** @type {[HTMLElement[], number][]} */
        const pairs = [];
        for (let i = 0; i < SLOTS; i++) {
            const pair = pres.map((pre) => /** @type {HTMLElement | null} */ (pre.querySelector(`[data-slot="${i}"]`)));
            if (pair[0] && pair[1])
                pairs.push([/** @type {HTMLElement[]} */ (pair), Math.max(pair[0].offsetHeight, pair[1].offsetHeight)]);
        }
        top.style.marginTop = `calc(0.5rem + ${lower}px)`;
        for (const [pair, height] of pairs)
            for (const el of pair)
                el.style.minHeight = `${height}px`;
    }

    // What Save and Copy give: the one report shown; with two, a plain text
    // comparison: the summary, then each changed slot's lines from the first
    // report and from the second, each under its file's name; in a
    // recording, its history.
    function output() {
        if (recording) {
            const files = recording.files;
            return { name: `${files[0].name}-to-${files[files.length - 1].name}-history.txt`,
                text: recording.history.text() };
        }
        const [a, b] = sides.map((side) => side.shown);
        if (!a || !b) {
            const r = /** @type {Shown} */ (a || b);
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

    /**
     * Shows a report in a side: its file's line, its note and the report.
     * @param {typeof sides[0]} side
     * @param {File} file
     * @param {{ bytes: Uint8Array, text: string } | null} report
     * @param {string} [also] what the file's line says besides its name and size
     */
    function place(side, file, report, also = '') {
        const sfx = side.suffix;
        $('info' + sfx).textContent = `${file.name}, ${file.size} bytes${also}`;
        $('note' + sfx).textContent = note(file.size);
        side.shown = null;
        if (report === null) {
            $('report' + sfx).textContent = '';
            return;
        }
        side.shown = { name: file.name, size: file.size, bytes: report.bytes, text: report.text, slots: shared.slotLines(report.text) };
        draw.report($('report' + sfx), shared.pieces(report.text));
    }

    /** @param {boolean} two */
    function columns(two) {
        $('second').hidden = !two;
        /** @type {HTMLElement} */ (document.querySelector('main')).classList.toggle('two', two);
    }

    /** Leaves the recording shown; returns how many files it had, or 0. */
    function leaveRecording() {
        if (!recording)
            return 0;
        const files = recording.files.length;
        recording = null;
        sides[1].shown = null;
        columns(false);
        $('recording').hidden = true;
        $('history').textContent = '';
        $('slot-history').textContent = '';
        control('slot').value = '';
        return files;
    }

    // Each report's time from its file chosen to its report shown is the
    // performance entry "report"; with two reports, to both reports and
    // their marks shown, "compare" (User Timing measures).
    /**
     * @param {File} file
     * @param {typeof sides[0]} side
     */
    async function load(file, side) {
        const start = performance.now();
        const run = ++side.runs;
        const sfx = side.suffix;
        // A dump to compare with closes the recording: the file on the left
        // is compared with it, and the page says so.
        const left = sfx && recording && sides[0].shown ? sides[0].shown.name : '';
        const closed = leaveRecording();
        // The file on the left is no longer "the one before it".
        if (left && sides[0].shown)
            $('info').textContent = `${left}, ${sides[0].shown.size} bytes`;
        /** @type {HTMLButtonElement} */ ($('save')).disabled = /** @type {HTMLButtonElement} */ ($('copy')).disabled = true;
        show(closed && left ? `Compare with closed the recording of ${closed} files: ${left}, on the left, is compared ` +
            `with ${file.name}. Choose the recording's files again to step through them.` : '');
        if (sfx)
            columns(true);
        place(side, file, null);
        // A dump to compare with, and none to compare it with yet: the
        // first column says what it waits for.
        if (sfx && sides[0].runs === 0)
            $('info').textContent = `No dump file chosen yet: choose one under Dump file, or drop one on the page, to compare ${file.name} with.`;
        compare();
        try {
            const report = await reportOf(file);
            if (run === side.runs) {
                place(side, file, report);
                compare();
                if (report.err)
                    show(report.err);
                performance.measure(sides.every((s) => s.shown) ? 'compare' : 'report', { start });
            }
        } catch (e) {
            if (run === side.runs)
                show(`Cannot read ${file.name}: ${e instanceof Error ? e.message : e}`);
        }
        /** @type {HTMLButtonElement} */ ($('save')).disabled = /** @type {HTMLButtonElement} */ ($('copy')).disabled =
            !sides.some((s) => s.shown);
        document.body.dataset.runs = String(++handled);
    }

    /**
     * Opens several files as a recording, in the order of their names
     * (0002.dump before 0010.dump): each file's report, and the history of
     * them all. Its time, from the files chosen to the first file shown, is
     * the performance entry "recording".
     * @param {File[]} chosen
     * @param {string} [left] what the status says was left out of a folder
     */
    async function openRecording(chosen, left = '') {
        const start = performance.now();
        const run = ++sides[0].runs;
        const files = [...chosen].sort((a, b) => a.name.localeCompare(b.name, 'en', { numeric: true }));
        /** @type {HTMLButtonElement} */ ($('save')).disabled = /** @type {HTMLButtonElement} */ ($('copy')).disabled = true;
        show(`Reading ${files.length} files…`);
        try {
            const tables = await Promise.all(files.map(tableOf));
            const history = new History();
            const reports = [];
            for (const [i, bytes] of tables.entries()) {
                const result = await tool.run(bytes);
                const text = new TextDecoder().decode(result.out);
                reports.push({ bytes: result.out, text });
                history.add(files[i].name, text);
            }
            if (run !== sides[0].runs)
                return;
            recording = { files, reports, history, at: 0 };
            $('recording').hidden = false;
            draw.history($('history'), { first: 0, start: 0, lines: history.lines }, -1);
            show(left);
            step(0);
            slotHistory();
            performance.measure('recording', { start });
        } catch (e) {
            if (run === sides[0].runs)
                show(`Cannot read the recording: ${e instanceof Error ? e.message : e}`);
        }
        /** @type {HTMLButtonElement} */ ($('save')).disabled = /** @type {HTMLButtonElement} */ ($('copy')).disabled = !recording;
        document.body.dataset.runs = String(++handled);
    }
    /**
     * Shows the recording's file at, compared with the one before it: the
     * earlier on the left, the later on the right, as two files compared
     * stand; the first file alone. Its time is the performance entry
     * "step".
     * @param {number} at
     */
    function step(at) {
        if (!recording || at < 0 || at >= recording.files.length)
            return;
        const start = performance.now();
        const { files, reports } = recording;
        recording.at = at;
        columns(at > 0);
        if (at > 0) {
            place(sides[0], files[at - 1], reports[at - 1], ', the one before it');
            place(sides[1], files[at], reports[at]);
        } else {
            place(sides[0], files[at], reports[at]);
            sides[1].shown = null;
        }
        compare();
        draw.history($('history'), null, at);
        /** @type {HTMLButtonElement} */ ($('previous')).disabled = at === 0;
        /** @type {HTMLButtonElement} */ ($('next')).disabled = at === recording.files.length - 1;
        /** @type {HTMLButtonElement} */ ($('previous-change')).disabled = changeFrom(at, -1) === null;
        /** @type {HTMLButtonElement} */ ($('next-change')).disabled = changeFrom(at, 1) === null;
        performance.measure('step', { start });
        document.body.dataset.step = String(at);
    }

    /**
     * The nearest file after at (by: 1) or before it (-1) where a slot
     * changed, or null.
     * @param {number} at
     * @param {number} by
     */
    function changeFrom(at, by) {
        if (!recording)
            return null;
        const entries = recording.history.entries;
        for (let i = at + by; i >= 0 && i < entries.length; i += by)
            if (entries[i].changed && entries[i].changed.length > 0)
                return i;
        return null;
    }

    /** @param {number} by */
    function stepToChange(by) {
        const at = recording && changeFrom(recording.at, by);
        if (at !== null)
            step(at);
    }

    // The chosen slot's lines in each file where they changed.
    function slotHistory() {
        const value = control('slot').value;
        $('slot-history').textContent = recording && value !== '' ? recording.history.slotText(Number(value)) : '';
    }

    // Copies text where the clipboard API is, and otherwise, outside a
    // secure context, as a copy of a selection, which a click allows; where
    // neither can, selects the report and says how to copy it by hand.
    /** @param {string} text */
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
        /** @type {Selection} */ (window.getSelection()).selectAllChildren($(recording ? 'history' : 'reports'));
        show('This browser lets the page copy nothing here: the text is selected, so press Ctrl+C (⌘C on a Mac) to copy it.');
    }

    /** @param {FileList | null | undefined} files */
    function chosen(files) {
        if (!files || files.length === 0)
            return;
        if (files.length > 1)
            openRecording([...files]);
        else
            load(files[0], sides[0]);
    }

    // How many names a line of the status lists before it counts the rest.
    const LISTED = 3;

    /**
     * Names, the first few of them and a count of the rest: 'a, b', or
     * '50 files: a, b, c and 47 more'.
     * @param {string[]} names
     */
    function fewOf(names) {
        if (names.length <= LISTED)
            return names.join(', ');
        return `${names.length} files: ${names.slice(0, LISTED).join(', ')} and ${names.length - LISTED} more`;
    }

    /**
     * What is missing from a recording's numbering between its first dump
     * and its last, as runs: '0010.dump', '0020.dump to 0022.dump'; the
     * first few runs and a count of the rest.
     * @param {number[]} numbers in order
     */
    function gapsOf(numbers) {
        const runs = [];
        for (let i = 1; i < numbers.length; i++) {
            const [from, to] = [numbers[i - 1] + 1, numbers[i] - 1];
            if (from <= to)
                runs.push(from === to ? dumpName(from) : `${dumpName(from)} to ${dumpName(to)}`);
        }
        if (runs.length <= LISTED)
            return runs.join(', ');
        return `${runs.slice(0, LISTED).join(', ')} and ${runs.length - LISTED} more gaps`;
    }

    /**
     * Opens a folder's dumps NNNN.dump as a recording, naming what else it
     * holds, left out, and where its numbering has a gap.
     * @param {string} folder its name
     * @param {File[]} files the files directly in it
     * @param {string[]} others the names of the folders in it
     */
    function openFolder(folder, files, others) {
        const dumps = files.filter((file) => dumpNumber(file.name) !== null);
        const left = [...files.filter((file) => dumpNumber(file.name) === null).map((file) => file.name), ...others]
            .sort((a, b) => a.localeCompare(b, 'en', { numeric: true }));
        const said = [];
        if (left.length > 0)
            said.push(`Left out of ${folder}, as no dump NNNN.dump: ${fewOf(left)}.`);
        const numbers = dumps.map((file) => /** @type {number} */ (dumpNumber(file.name))).sort((a, b) => a - b);
        const gaps = gapsOf(numbers);
        if (gaps)
            said.push(`Missing from its numbering: ${gaps}; a file after a gap is compared with the one before the gap, ` +
                'not with the stop before it.');
        if (dumps.length === 0) {
            leaveRecording();
            show([`${folder} holds no dump NNNN.dump, as a recording does.`, ...said].join(' '));
            return;
        }
        openRecording(dumps, said.join(' '));
    }

    /**
     * The files and folders directly in a dropped folder.
     * @param {any} entry its FileSystemDirectoryEntry
     * @returns {Promise<{ files: File[], others: string[] }>}
     */
    async function folderEntries(entry) {
        const reader = entry.createReader();
        /** @type {any[]} */
        const entries = [];
        // Each call gives a batch of the entries, then none.
        for (;;) {
            const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
            if (batch.length === 0)
                break;
            entries.push(...batch);
        }
        const files = await Promise.all(entries.filter((e) => e.isFile)
            .map((e) => new Promise((resolve, reject) => e.file(resolve, reject))));
        return { files, others: entries.filter((e) => !e.isFile).map((e) => `${e.name}/`) };
    }

    /**
     * The files and folders directly in a dropped folder, through the File
     * System Access API's handle, which Chromium reads on a page opened
     * from disk too, where its entry's reader fails.
     * @param {any} handle its FileSystemDirectoryHandle
     * @returns {Promise<{ files: File[], others: string[] }>}
     */
    async function folderHandles(handle) {
        const files = [];
        const others = [];
        for await (const child of handle.values()) {
            if (child.kind === 'file')
                files.push(await child.getFile());
            else
                others.push(`${child.name}/`);
        }
        return { files, others };
    }

    /**
     * A drop: files, as chosen; or a folder, as a recording.
     * @param {DataTransfer | null} data
     */
    function dropped(data) {
        if (!data)
            return;
        // The entries and handles are to be had only while the drop is
        // dispatched: each is asked for at once.
        const items = Array.from(data.items || []).filter((item) => item.kind === 'file');
        const entries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
        const handles = items.map((item) => /** @type {any} */ (item).getAsFileSystemHandle
            ? /** @type {any} */ (item).getAsFileSystemHandle() : null);
        const at = entries.findIndex((entry) => entry && entry.isDirectory);
        if (at < 0) {
            chosen(data.files);
            return;
        }
        const name = /** @type {FileSystemEntry} */ (entries[at]).name;
        /** @type {Promise<{ files: File[], others: string[] }>} */
        const read = handles[at] ? handles[at].then(folderHandles) : folderEntries(entries[at]);
        read.then(({ files, others }) => openFolder(name, files, others),
            (/** @type {unknown} */ e) => show(`Cannot read the folder ${name}: ${e instanceof Error ? e.message : e}`));
    }

    for (let i = 1; i < SLOTS + 1; i++) {
        const option = document.createElement('option');
        option.value = String(i - 1);
        option.textContent = `Slot ${i - 1}`;
        $('slot').append(option);
    }
    control('file').addEventListener('change', () => chosen(control('file').files));
    // A folder chosen gives every file under it, each with its path there.
    control('folder').addEventListener('change', () => {
        const files = [...(control('folder').files || [])];
        if (files.length === 0)
            return;
        const folder = files[0].webkitRelativePath.split('/')[0];
        const depth = (/** @type {File} */ file) => file.webkitRelativePath.split('/').length;
        const others = [...new Set(files.filter((file) => depth(file) > 2)
            .map((file) => `${file.webkitRelativePath.split('/')[1]}/`))];
        openFolder(folder, files.filter((file) => depth(file) === 2), others);
    });
    control('file-b').addEventListener('change', () => {
        const files = control('file-b').files;
        if (files && files.length > 0)
            load(files[0], sides[1]);
    });
    document.body.addEventListener('dragover', (e) => {
        e.preventDefault();
        document.body.classList.add('dragging');
    });
    document.body.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.body.addEventListener('drop', (e) => {
        e.preventDefault();
        document.body.classList.remove('dragging');
        dropped(e.dataTransfer);
    });
    $('history').addEventListener('click', (e) => {
        const button = /** @type {HTMLElement} */ (e.target).closest('button');
        if (button)
            step(Number(button.dataset.at));
    });
    $('previous').addEventListener('click', () => recording && step(recording.at - 1));
    $('next').addEventListener('click', () => recording && step(recording.at + 1));
    $('previous-change').addEventListener('click', () => stepToChange(-1));
    $('next-change').addEventListener('click', () => stepToChange(1));
    // <- and -> step a file; with Shift, to the next file where a slot changed.
    draw.arrowKeys((/** @type {number} */ by, /** @type {boolean} */ shift) => {
        if (!recording)
            return false;
        if (shift)
            stepToChange(by);
        else
            step(recording.at + by);
        return true;
    });
    $('slot').addEventListener('change', slotHistory);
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
