// @ts-check
// The view's commands: show it, copy or save the report shown, turn the
// comparison off and on, and save the session's stops as a recording.
'use strict';
const vscode = require('vscode');
const { oneLine } = require('./reader.js');
const { dumpNumber, dumpName, dumpsNamed } = require('./report.js');

/**
 * The report shown, or undefined after saying that there is none.
 * @param {import('./table').ResourceTable} table
 * @param {string} what
 */
function shownReport(table, what) {
    const shown = table.shown();
    if (!shown || !shown.report) {
        vscode.window.showInformationMessage(`There is no report of the resource table to ${what}.`);
        return undefined;
    }
    return shown.report;
}

/** @param {import('./table').ResourceTable} table */
async function copy(table) {
    const report = shownReport(table, 'copy');
    if (report !== undefined)
        await vscode.env.clipboard.writeText(report);
}

/**
 * Saves the report as NAME.txt, NAME made of the table's expression; a
 * script may give the file's URI.
 * @param {import('./table').ResourceTable} table
 * @param {unknown} uri
 */
async function save(table, uri) {
    const report = shownReport(table, 'save');
    if (report === undefined)
        return;
    if (!(uri instanceof vscode.Uri)) {
        const expression = String(vscode.workspace.getConfiguration('dumpResources').get('table') || '');
        const name = `${expression.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^[-.]+|-+$/g, '') || 'resources'}.txt`;
        const folder = vscode.workspace.workspaceFolders && vscode.workspace.workspaceFolders[0];
        const chosen = await vscode.window.showSaveDialog({
            defaultUri: folder ? vscode.Uri.joinPath(folder.uri, name) : undefined,
            filters: { Text: ['txt'] },
            title: 'Save the report of the resource table',
        });
        if (!chosen)
            return;
        uri = chosen;
    }
    const file = /** @type {vscode.Uri} */ (uri);
    try {
        await vscode.workspace.fs.writeFile(file, Buffer.from(report, 'latin1'));
    } catch (error) {
        vscode.window.showErrorMessage(`Cannot save the report as ${file.fsPath}: ${oneLine(error)}`);
    }
}

/**
 * Writes the table of the entry shown, as it was read at each stop of the
 * session shown that read it and each time it was read while the target
 * ran, in order, into a folder as a recording: 0001.dump,
 * 0002.dump and so on, after the highest number of the dumps that it holds
 * already; nothing is overwritten. A recording holds one table: where the
 * session read several, the message says which it saved. Says what it
 * wrote, and what the folder held, and returns that. A script may give the
 * folder's URI.
 * @param {import('./table').ResourceTable} table
 * @param {unknown} uri
 */
async function saveRecording(table, uri) {
    const kept = table.shownHistory();
    const shown = table.shown();
    const entries = kept ? kept.history.entries : [];
    const entry = shown && entries[shown.at];
    if (!kept || !entry) {
        const none = 'There is no stop of the resource table to save as a recording.';
        vscode.window.showInformationMessage(none);
        return none;
    }
    if (!(uri instanceof vscode.Uri)) {
        const chosen = await vscode.window.showOpenDialog({
            canSelectFolders: true, canSelectFiles: false, canSelectMany: false,
            openLabel: 'Save the recording here', title: 'Save each stop\'s resource table as a dump in a folder',
        });
        if (!chosen || chosen.length === 0)
            return undefined;
        uri = chosen[0];
    }
    const folder = /** @type {vscode.Uri} */ (uri);
    const tables = kept.reads.filter((_, i) => entries[i].key === entry.key).map((read) => read.bytes);
    const keys = new Set(entries.map((e) => e.key));
    try {
        await vscode.workspace.fs.createDirectory(folder);
        const numbers = (await vscode.workspace.fs.readDirectory(folder)).map(([name]) => dumpNumber(name))
            .filter(/** @returns {n is number} */ (n) => n !== null).sort((a, b) => a - b);
        const held = dumpsNamed(numbers);
        let next = (numbers.length ? numbers[numbers.length - 1] : 0) + 1;
        const written = [];
        for (const bytes of tables) {
            let file;
            // A dump written meanwhile by another is passed over.
            for (;; next++) {
                file = vscode.Uri.joinPath(folder, dumpName(next));
                if (!(await vscode.workspace.fs.stat(file).then(() => true, () => false)))
                    break;
            }
            await vscode.workspace.fs.writeFile(file, bytes);
            written.push(next++);
        }
        const saved = `Saved ${written.length} ${written.length === 1 ? 'dump' : 'dumps'}, ${dumpsNamed(written)}, ` +
            `in ${folder.fsPath}${held ? `, which held ${held}` : ''}.` + (keys.size > 1
            ? ` ${written.length === 1 ? 'It is' : 'They are'} the table at ${entry.key}, the one shown, of the ` +
                `${keys.size} tables that the session read.` : '');
        vscode.window.showInformationMessage(saved);
        return saved;
    } catch (error) {
        const failed = `Cannot save the recording in ${folder.fsPath}: ${oneLine(error)}`;
        vscode.window.showErrorMessage(failed);
        return failed;
    }
}

/**
 * @param {import('./table').ResourceTable} table
 * @param {string} view the view's id
 */
function registerCommands(table, view) {
    return [
        vscode.commands.registerCommand('dumpResources.show', () => vscode.commands.executeCommand(`${view}.focus`)),
        vscode.commands.registerCommand('dumpResources.copy', () => copy(table)),
        vscode.commands.registerCommand('dumpResources.save', (uri) => save(table, uri)),
        vscode.commands.registerCommand('dumpResources.saveRecording', (uri) => saveRecording(table, uri)),
        vscode.commands.registerCommand('dumpResources.compareOff', () => table.setComparing(false)),
        vscode.commands.registerCommand('dumpResources.compareOn', () => table.setComparing(true)),
    ];
}

module.exports = { registerCommands };
