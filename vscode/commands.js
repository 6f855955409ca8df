// @ts-check
// The view's commands: show it, copy or save the report shown, turn the
// comparison off and on, and save the session's stops as a recording.
'use strict';
const vscode = require('vscode');
const { oneLine } = require('./reader.js');
const { writeRecording } = require('./recording.js');
const { dumpsNamed } = require('./report.js');

/**
 * The report shown, or undefined after saying that there is none.
 * @param {import('./sessions').Sessions} sessions
 * @param {string} what
 */
function shownReport(sessions, what) {
    const shown = sessions.shown();
    if (!shown || !shown.report) {
        vscode.window.showInformationMessage(`There is no report of the resource table to ${what}.`);
        return undefined;
    }
    return shown.report;
}

/** @param {import('./sessions').Sessions} sessions */
async function copy(sessions) {
    const report = shownReport(sessions, 'copy');
    if (report !== undefined)
        await vscode.env.clipboard.writeText(report);
}

/**
 * Saves the report as NAME.txt, NAME made of the table's expression; a
 * script may give the file's URI.
 * @param {import('./sessions').Sessions} sessions
 * @param {unknown} uri
 */
async function save(sessions, uri) {
    const report = shownReport(sessions, 'save');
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

// Where a recording is being saved, while one is: a second is refused.
/** @type {string | null} */
let saving = null;

/**
 * Writes the tables of the History of the session shown, of the table of
 * the entry shown (of the last entry, when the last stop gave no report),
 * as each was read at a stop or while the target ran, in order, into a
 * folder on disk as a recording (recording.js): 0001.dump, 0002.dump and so
 * on, after the highest number of the dumps that it holds already, never
 * over another. A recording holds one table: where the session read several, the
 * message says which it saved. It shows its progress, and can be
 * cancelled; a second save while one runs is refused. Says what it wrote,
 * and what the folder held, and returns that. A script may give the
 * folder's URI.
 * @param {import('./sessions').Sessions} sessions
 * @param {unknown} uri
 */
async function saveRecording(sessions, uri) {
    if (saving !== null) {
        const busy = `A recording is being saved in ${saving}: let it end, or cancel it, before saving another.`;
        vscode.window.showInformationMessage(busy);
        return busy;
    }
    const reports = sessions.shownSession();
    const shown = sessions.shown();
    const entries = reports ? reports.history.entries : [];
    const entry = shown && shown.at >= 0 ? entries[shown.at] : entries[entries.length - 1];
    if (!reports || !entry) {
        const none = 'There is no report of the resource table to save as a recording.';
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
    if (folder.scheme !== 'file') {
        const refused = `Cannot save the recording in ${folder.toString()}: a recording is saved in a folder on disk.`;
        vscode.window.showErrorMessage(refused);
        return refused;
    }
    // What is saved is what the History holds now, whatever comes after.
    const tables = reports.reads.filter((_, i) => entries[i].key === entry.key);
    const keys = new Set(entries.map((e) => e.key));
    const key = entry.key;
    saving = folder.fsPath;
    try {
        return await vscode.window.withProgress({ location: vscode.ProgressLocation.Notification, cancellable: true,
            title: `Saving the recording in ${folder.fsPath}` }, (progress, cancel) => {
            let told = 0;
            return writeRecording(folder.fsPath, tables, {
                progress: (done, total) => {
                    progress.report({ message: `${done} of ${total}`, increment: 100 * done / total - told });
                    told = 100 * done / total;
                },
                cancelled: () => cancel.isCancellationRequested,
            }).then(({ written, held, cancelled }) => {
                const dumps = `${written.length} ${written.length === 1 ? 'dump' : 'dumps'}` +
                    (written.length ? `, ${dumpsNamed(written)},` : '');
                const said = `${cancelled ? `Cancelled after saving ${dumps}` : `Saved ${dumps}`} in ${folder.fsPath}` +
                    `${held ? `, which held ${held}` : ''}.` + (keys.size > 1 && written.length > 0
                    ? ` ${written.length === 1 ? 'It is' : 'They are'} the table at ${key}, the one shown, of the ` +
                        `${keys.size} tables that the session read.` : '');
                vscode.window.showInformationMessage(said);
                return said;
            }, (error) => {
                const failed = `Cannot save the recording in ${folder.fsPath}: ${oneLine(error)}`;
                vscode.window.showErrorMessage(failed);
                return failed;
            });
        });
    } finally {
        saving = null;
    }
}

/**
 * @param {import('./sessions').Sessions} sessions
 * @param {string} view the view's id
 */
function registerCommands(sessions, view) {
    return [
        vscode.commands.registerCommand('dumpResources.show', () => vscode.commands.executeCommand(`${view}.focus`)),
        vscode.commands.registerCommand('dumpResources.copy', () => copy(sessions)),
        vscode.commands.registerCommand('dumpResources.save', (uri) => save(sessions, uri)),
        vscode.commands.registerCommand('dumpResources.saveRecording', (uri) => saveRecording(sessions, uri)),
        vscode.commands.registerCommand('dumpResources.compareOff', () => sessions.setComparing(false)),
        vscode.commands.registerCommand('dumpResources.compareOn', () => sessions.setComparing(true)),
    ];
}

module.exports = { registerCommands };
