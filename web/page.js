// The page's only code: it hands a file to the tool's module and shows what
// the tool printed, the same bytes as the console tool's stdout. The module
// is the only decoder.
'use strict';
(() => {
    // The tool reads no more than the table, so no more is read into memory.
    const TABLE_BYTES = 1824;
    const $ = (id) => document.getElementById(id);
    const moduleText = $('module').textContent;
    const compiled = WebAssembly.compile(Uint8Array.from(atob(moduleText), (c) => c.charCodeAt(0)));
    let report = null; // { name, bytes } of the report shown
    let runs = 0;      // a later file's report replaces an earlier one's

    // Runs the tool on bytes, given to it as the file /dump, in a fresh
    // instance of the module, compiled once: the table is zero only at a
    // process's start. Resolves to { out, err }, the bytes of its stdout
    // and stderr.
    async function runTool(bytes) {
        const out = [];
        const err = [];
        const compiledModule = await compiled;
        const tool = await createDumpResources({
            noInitialRun: true,
            instantiateWasm(imports, receive) {
                WebAssembly.instantiate(compiledModule, imports).then((instance) => receive(instance, compiledModule));
                return {};
            },
            preRun: [(m) => m.FS.init(null, (c) => { if (c !== null) out.push(c); }, (c) => { if (c !== null) err.push(c); })],
        });
        tool.FS.writeFile('/dump', bytes);
        tool.callMain(['/dump']);
        return { out: Uint8Array.from(out), err: Uint8Array.from(err) };
    }

    function show(text) {
        $('status').textContent = text;
    }

    // Each report's time from the file chosen to its report shown is the
    // performance entry "report" (a User Timing measure).
    async function load(file) {
        const start = performance.now();
        const run = ++runs;
        $('save').disabled = $('copy').disabled = true;
        show('');
        $('info').textContent = `${file.name}, ${file.size} bytes`;
        $('report').textContent = '';
        try {
            const bytes = new Uint8Array(await file.slice(0, TABLE_BYTES).arrayBuffer());
            const result = await runTool(bytes);
            if (run !== runs)
                return;
            report = { name: file.name, bytes: result.out };
            // Set as text: a dump is untrusted, and a path can spell HTML.
            $('report').textContent = new TextDecoder().decode(result.out);
            if (result.err.length > 0)
                show(new TextDecoder().decode(result.err));
            $('save').disabled = $('copy').disabled = false;
            performance.measure('report', { start });
        } catch (e) {
            if (run !== runs)
                return;
            show(`Cannot read ${file.name}: ${e.message || e}`);
        }
        // How many files have been dealt with, for whoever waits on one.
        document.body.dataset.runs = String(run);
    }

    $('file').addEventListener('change', (e) => {
        if (e.target.files.length > 0)
            load(e.target.files[0]);
    });
    document.body.addEventListener('dragover', (e) => {
        e.preventDefault();
        document.body.classList.add('dragging');
    });
    document.body.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.body.addEventListener('drop', (e) => {
        e.preventDefault();
        document.body.classList.remove('dragging');
        if (e.dataTransfer && e.dataTransfer.files.length > 0)
            load(e.dataTransfer.files[0]);
    });
    $('save').addEventListener('click', () => {
        const url = URL.createObjectURL(new Blob([report.bytes], { type: 'text/plain' }));
        const a = document.createElement('a');
        a.href = url;
        a.download = `${report.name}.txt`;
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(url), 1000);
    });
    $('copy').addEventListener('click', async () => {
        try {
            await navigator.clipboard.writeText(new TextDecoder().decode(report.bytes));
            show('Copied.');
        } catch (e) {
            show(`Cannot copy: ${e.message || e}`);
        }
    });
})();
