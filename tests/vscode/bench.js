// The benchmark, for each adapter of adapters.js: the time from each
// stop's event, as a tracker of this extension's sees it, to the view's
// painting its report, as the view tells, and to the extension's having
// made the report, before it sends it to the view. On the host the stops
// alternate between two dumps; the board alternates between its two
// tables. The times (ms) go to the file setup.bench_out, a line for each
// stop: the adapter, the stop's number from 1, and the two times, separated
// by tabs.
'use strict';
const fs = require('fs');
const vscode = require('vscode');
const { adapters } = require('./adapters.js');
const { setup, TABLE, setTable, resumeTarget, nextShown, startAdapter, finish, extensionApi } = require('./session.js');

async function bench() {
    const { api } = await extensionApi();
    let stoppedAt = 0;
    const tracker = vscode.debug.registerDebugAdapterTrackerFactory('*', {
        createDebugAdapterTracker: () => ({
            onDidSendMessage: (m) => {
                if (m.type === 'event' && m.event === 'stopped')
                    stoppedAt = performance.timeOrigin + performance.now();
            },
        }),
    });
    await vscode.commands.executeCommand('dumpResources.show');
    const lines = [];
    for (const row of adapters(setup).filter((r) => r.start)) {
        await setTable(TABLE[row.on]);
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
    }
    tracker.dispose();
    fs.writeFileSync(setup.bench_out, lines.join(''));
}

module.exports = { bench };
