// The benchmark, for each adapter of adapters.js: the time from each
// stop's event, as a tracker of this extension's sees it, to the view's
// painting its report, as the view tells, and to the extension's having
// made the report, before it sends it to the view. On the host the stops
// alternate between two dumps; the board alternates between its two
// tables. The times (ms) go to the file setup.bench_out, a line for each
// stop: the adapter, the stop's number from 1, and the two times, separated
// by tabs. Then, for each adapter that reads a running target, the same
// times from each table that the running target writes (a line whose
// adapter is "NAME, while running"); and lines "-<TAB>TEXT" that say the
// extension host's CPU while the running table does not change, and how
// many reads a second the adapter serves; with setup.soak, the live reads
// over a long run, and the time to save a recording of 4,000 reports.
'use strict';
const fs = require('fs');
const path = require('path');
const vscode = require('vscode');
const { adapters } = require('./adapters.js');
const { setup, TABLE, now, setTable, setLiveInterval, resumeTarget, nextShown, startAdapter, startLive, resumeFed,
    endLive, finish, extensionApi } = require('./session.js');

async function bench() {
    const { api } = await extensionApi();
    let stoppedAt = 0;
    let readAt = '';
    let reads = 0;
    const tracker = vscode.debug.registerDebugAdapterTrackerFactory('*', {
        createDebugAdapterTracker: () => ({
            onWillReceiveMessage: (m) => {
                if (m.type === 'request' && m.command === 'readMemory') {
                    readAt = m.arguments.memoryReference;
                    reads++;
                }
            },
            onDidSendMessage: (m) => {
                if (m.type === 'event' && m.event === 'stopped')
                    stoppedAt = now();
            },
        }),
    });
    await vscode.commands.executeCommand('dumpResources.show');
    const lines = [];
    for (const row of adapters(setup).filter((r) => r.start)) {
        await setTable(TABLE[row.on]);
        // The probe runs no code: it has no stops to time, but a pause.
        if (row.on === 'probe') {
            lines.push(...await whileRunning(api, row, () => readAt, () => reads));
            continue;
        }
        const dumps = Array.from({ length: setup.bench }, (_, i) => setup.dumps[i % 2]);
        let shown = nextShown(api, `${row.name}: the first stop`);
        const session = await startAdapter(row, dumps);
        for (let i = 0; i < setup.bench; i++) {
            const { made, at } = await shown;
            lines.push(`${row.name}\t${i + 1}\t${(at - stoppedAt).toFixed(3)}\t${(made - stoppedAt).toFixed(3)}\n`);
            if (i + 1 < setup.bench) {
                shown = nextShown(api, `${row.name}: stop ${i + 2}`);
                await resumeTarget(session);
            }
        }
        await finish(row, session);
        if (row.readsRunning)
            lines.push(...await whileRunning(api, row, () => readAt, () => reads));
    }
    tracker.dispose();
    if (setup.soak)
        lines.push(...await soak(api, adapters(setup).find((r) => r.type === 'cdt-gdb')), await saving(api));
    fs.writeFileSync(setup.bench_out, lines.join(''));
}

// The live reads over a long run, through cdt-gdb-adapter on the host,
// every SOAK_MS, the table changed each time the view has shown it, for
// setup.soak seconds, the History held to setup.soakLimit reports when
// given: the extension host's memory and CPU and the change-to-paint time
// in the first sixth of the run against the last (ten minutes each of an
// hour).
const SOAK_MS = 100;

async function soak(api, row) {
    const config = vscode.workspace.getConfiguration('dumpResources');
    await config.update('historyLimit', setup.soakLimit || undefined, vscode.ConfigurationTarget.Global);
    await setLiveInterval(SOAK_MS);
    await setTable(TABLE[row.on]);
    const tables = [1, 0].map((i) => fs.readFileSync(setup.dumps[i]));
    const { session, feed } = await startLive(api, row);
    const fifo = await resumeFed(session, feed);
    const samples = [];
    const start = now();
    let cpu = process.cpuUsage();
    for (let i = 0; now() - start < setup.soak * 1000; i++) {
        const shown = nextShown(api, `${row.name}: table ${i + 1} of the long run`);
        await fifo.write(tables[i % 2]);
        const wrote = now();
        const { at } = await shown;
        const used = process.cpuUsage(cpu);
        cpu = process.cpuUsage();
        samples.push({ t: now() - start, paint: at - wrote, heap: process.memoryUsage().heapUsed,
            rss: process.memoryUsage().rss, cpu: (used.user + used.system) / 1000 });
    }
    const reports = api.latest().history.length;
    await endLive(row, session, fifo);
    await setLiveInterval(undefined);
    await config.update('historyLimit', undefined, vscode.ConfigurationTarget.Global);
    const sixth = setup.soak * 1000 / 6;
    const windows = [samples.filter((x) => x.t <= sixth), samples.filter((x) => x.t >= setup.soak * 1000 - sixth)];
    const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const [first, last] = windows.map((w) => ({
        heap: median(w.map((x) => x.heap)) / 1048576, rss: median(w.map((x) => x.rss)) / 1048576,
        paint: median(w.map((x) => x.paint)), cpu: 100 * w.reduce((sum, x) => sum + x.cpu, 0) / (w[w.length - 1].t - w[0].t),
    }));
    const more = (key) => `${((last[key] / first[key] - 1) * 100).toFixed(1)}%`;
    return `-	the live reads over ${setup.soak} s at ${SOAK_MS} ms, ${samples.length} tables, the History ` +
        `holding ${reports} reports at the end (its limit ${setup.soakLimit || 'the default'}), the first sixth of ` +
        `the run against the last: the extension host's heap ${first.heap.toFixed(1)} / ${last.heap.toFixed(1)} MB ` +
        `(${more('heap')}), its RSS ${first.rss.toFixed(1)} / ${last.rss.toFixed(1)} MB (${more('rss')}), its CPU ` +
        `${first.cpu.toFixed(1)}% / ${last.cpu.toFixed(1)}% of one core (${more('cpu')}), change to paint, median, ` +
        `${first.paint.toFixed(1)} / ${last.paint.toFixed(1)} ms (${more('paint')}) (goal: at most 10% more)\n`;
}

// A recording of 4,000 reports saved, as Save the recording writes it.
async function saving(api) {
    const { extension } = await extensionApi();
    const { writeRecording } = require(path.join(extension.extensionPath, 'recording.js'));
    const bytes = fs.readFileSync(setup.dumps[0]);
    const tables = Array.from({ length: 4000 }, () => ({ bytes, time: new Date() }));
    const folder = path.join(setup.scratch, 'saved-4000');
    const start = now();
    await writeRecording(folder, tables, { progress() {}, cancelled: () => false });
    return `-	Save the recording of 4000 reports: ${(now() - start).toFixed(0)} ms (goal: at most 2000 ms)\n`;
}

// The target stopped once, then set running, and the tables that it writes.
// Reads a second in the measure of a read's CPU: many, so that their cost
// stands out of the extension host's own.
const FAST_MS = 20;

async function whileRunning(api, row, readAt, readsMade) {
    const lines = [];
    const tables = setup.dumps.slice(0, 2).map((file) => fs.readFileSync(file));
    const { session, feed } = await startLive(api, row);
    // Asked while it is stopped: an all-stop remote target names no thread while it runs.
    const threadId = (await session.customRequest('threads')).threads[0].id;
    // The extension host's CPU (ms) over ten seconds of the target running,
    // its table unchanged, and the reads made: without the live reads,
    // then with them every FAST_MS; the reads' share of one core at the
    // default interval is what that many reads cost.
    const cpu = async () => {
        const [used, since, before] = [process.cpuUsage(), now(), readsMade()];
        await new Promise((resolve) => setTimeout(resolve, 10000));
        const { user, system } = process.cpuUsage(used);
        return { ms: (user + system) / 1000, over: now() - since, reads: readsMade() - before };
    };
    const interval = vscode.workspace.getConfiguration('dumpResources').get('liveInterval');
    // The reads every period ms from the target's next run on.
    const readEvery = async (period) => {
        await setLiveInterval(period);
        const paused = nextShown(api, `${row.name}: paused`);
        await session.customRequest('pause', { threadId });
        await paused;
        await resumeTarget(session);
    };
    await setLiveInterval(0);
    const fifo = await resumeFed(session, feed);
    const without = await cpu();
    await readEvery(FAST_MS);
    const fast = await cpu();
    await readEvery(undefined);
    const perRead = (fast.ms / fast.over - without.ms / without.over) * fast.over / fast.reads;
    lines.push(`-\t${row.name}, while running: the extension host's CPU while the table does not change: ` +
        `${(100 * without.ms / without.over).toFixed(2)}% of one core without the reads, ` +
        `${(100 * fast.ms / fast.over).toFixed(2)}% with ${fast.reads} in ${(fast.over / 1000).toFixed(1)} s: ` +
        `${perRead.toFixed(3)} ms a read, so the reads' share at ${interval} ms is ` +
        `${(100 * perRead / interval).toFixed(3)}% of one core (goal: under 1%)\n`);
    for (let i = 0; i < setup.bench; i++) {
        const shown = nextShown(api, `${row.name}: table ${i + 1} written while it runs`);
        await fifo.write(tables[(i + 1) % 2]);
        const wrote = now();
        const { made, at } = await shown;
        lines.push(`${row.name}, while running\t${i + 1}\t${(at - wrote).toFixed(3)}\t${(made - wrote).toFixed(3)}\n`);
    }
    // The reads a second that the adapter serves, one after another.
    let reads = 0;
    const start = now();
    while (now() - start < 2000) {
        await session.customRequest('readMemory', { memoryReference: readAt(), offset: 0, count: 1824 });
        reads++;
    }
    lines.push(`-\t${row.name}, while running: ${(reads / ((now() - start) / 1000)).toFixed(0)} reads of the ` +
        'table a second, one after another\n');
    await endLive(row, session, fifo);
    return lines;
}

module.exports = { bench };
