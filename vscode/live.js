// @ts-check
// The table read while the target runs: every dumpResources.liveInterval
// milliseconds, at the address of the last stop's read, by readMemory
// alone, which never halts the target and needs no stopped frame. Reads
// never overlap. A table whose bytes differ from the last one taken is
// read again at once, and taken only when the two reads agree, so that a
// table that the target is writing is not taken half-written. What this
// cannot catch: a writer that stops halfway for longer than the gap
// between two reads.
'use strict';
const { TABLE_BYTES } = require('./report.js');
const { oneLine, readMemory } = require('./reader.js');

// How often a table that changes at every read is read again before the
// next tick.
const TRIES = 8;

/**
 * @typedef {{ reading: () => void, taken: (bytes: Buffer) => Promise<void>, cannot: (why: string) => void }} Listener
 * reading: the first read has been answered; taken: a table read twice
 * alike, whose bytes differ from the last taken; cannot: why the adapter
 * cannot read while the target runs, once, after which nothing more is
 * read.
 */

/**
 * Reads the table at address while the tracker's target runs: until it
 * stops, the session ends, or a read fails.
 * @param {import('./tracker').SessionTracker} tracker
 * @param {string} address
 * @param {number} interval milliseconds between reads
 * @param {Uint8Array} last the table's bytes as last taken
 * @param {Listener} listener
 */
async function watch(tracker, address, interval, last, listener) {
    const generation = tracker.generation;
    const running = () => generation === tracker.generation;
    const read = async () => {
        const { memory, error } = await readMemory(tracker, address);
        if (error)
            throw error;
        const bytes = Buffer.from((memory && memory.data) || '', 'base64');
        if (bytes.length < TABLE_BYTES)
            throw new Error(`only ${bytes.length} of the ${TABLE_BYTES} bytes at ${address} are readable`);
        return bytes.subarray(0, TABLE_BYTES);
    };
    let taken = Buffer.from(last);
    for (let first = true; ; first = false) {
        await new Promise((resolve) => setTimeout(resolve, interval));
        if (!running())
            return;
        try {
            let bytes = await read();
            if (first && running())
                listener.reading();
            for (let tries = 0; running() && !bytes.equals(taken) && tries < TRIES; tries++) {
                const again = await read();
                if (again.equals(bytes)) {
                    taken = bytes;
                    await listener.taken(bytes);
                    break;
                }
                bytes = again;
            }
        } catch (error) {
            if (running())
                listener.cannot(oneLine(error));
            return;
        }
    }
}

module.exports = { watch };
