// @ts-check
// The writing of a recording: tables into a folder on disk as its next
// dumps, NNNN.dump after the highest number that it holds, each file
// created anew (node's exclusive create, which VS Code's file system API
// does not offer), never over another: a dump that another writer makes
// meanwhile is passed over. Each file is dated when its table was read.
'use strict';
const fs = require('fs');
const path = require('path');
const { dumpNumber, dumpName, dumpsNamed } = require('./report.js');
const { oneLine } = require('./reader.js');

/**
 * @typedef {{ progress: (done: number, total: number) => void, cancelled: () => boolean }} Watcher
 * Told of the progress now and then; asked before each dump whether to stop.
 *
 * @typedef {{ written: number[], held: string | null, cancelled: boolean }} Written
 * The numbers of the dumps written, in order; what the folder held before;
 * whether it stopped as cancelled.
 */

/**
 * Writes tables into the folder dir, made if it is missing; resolves with
 * what it wrote, or rejects with the failure, naming the dumps written
 * before it.
 * @param {string} dir
 * @param {{ bytes: Uint8Array, time: Date }[]} tables
 * @param {Watcher} watcher
 * @returns {Promise<Written>}
 */
async function writeRecording(dir, tables, watcher) {
    await fs.promises.mkdir(dir, { recursive: true });
    const numbers = (await fs.promises.readdir(dir)).map(dumpNumber)
        .filter(/** @returns {n is number} */ (n) => n !== null).sort((a, b) => a - b);
    const held = dumpsNamed(numbers);
    let next = (numbers.length ? numbers[numbers.length - 1] : 0) + 1;
    /** @type {number[]} */
    const written = [];
    // The progress told every so many dumps, not each.
    const every = Math.max(1, Math.ceil(tables.length / 50));
    for (const [i, { bytes, time }] of tables.entries()) {
        if (watcher.cancelled())
            return { written, held, cancelled: true };
        for (;; next++) {
            const file = path.join(dir, dumpName(next));
            try {
                await fs.promises.writeFile(file, bytes, { flag: 'wx' });
            } catch (error) {
                if (error && /** @type {NodeJS.ErrnoException} */ (error).code === 'EEXIST')
                    continue;
                const before = written.length ? ` (saved before it: ${dumpsNamed(written)})` : '';
                throw new Error(`${dumpName(next)}: ${oneLine(error)}${before}`);
            }
            // The date is the dump's record of when it was read, not its
            // contents: a file system that keeps none loses nothing.
            await fs.promises.utimes(file, time, time).catch(() => {});
            break;
        }
        written.push(next++);
        if ((i + 1) % every === 0 || i + 1 === tables.length)
            watcher.progress(i + 1, tables.length);
    }
    return { written, held, cancelled: false };
}

module.exports = { writeRecording };
