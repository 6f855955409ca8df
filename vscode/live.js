// @ts-check
// The table read while the target runs: every interval milliseconds, at
// the address of the last stop's read, by readMemory alone, which never
// halts the target and needs no stopped frame. Reads never overlap. A
// table whose bytes differ from the last one taken is read again at once,
// and taken only when the two reads agree, so that a table that the target
// is writing is not taken half-written; and only while the target has a
// thread, as an adapter whose target is gone may answer a read from the
// program's file (cdt-gdb-adapter gives the zeros of its .bss), a table
// that the target never held. What this cannot catch: a writer that stops
// halfway for longer than the gap between two reads.
'use strict';
const { TABLE_BYTES } = require('./report.js');
const { oneLine, readMemory } = require('./reader.js');

// How often a table that changes at every read is read again before the
// next tick.
const TRIES = 8;

/**
 * The table to take, or null: first, the bytes of the tick's first read,
 * and read() those of another, against last, the table's bytes as last
 * taken; while running() says that the target still runs.
 * @param {() => Promise<Buffer>} read
 * @param {Buffer} last
 * @param {Buffer} first
 * @param {() => boolean} [running]
 */
async function settled(read, last, first, running = () => true) {
    let bytes = first;
    for (let tries = 0; running() && !bytes.equals(last) && tries < TRIES; tries++) {
        const again = await read();
        if (again.equals(bytes))
            return bytes;
        bytes = again;
    }
    return null;
}

/**
 * @typedef {{ read: (at: Date) => void, taken: (bytes: Buffer) => Promise<void>, cannot: (why: string) => void,
 *             gone: () => void }} Listener
 * read: a read was answered, at that time; taken: a table read twice
 * alike, whose bytes differ from the last taken; cannot: a read failed,
 * why, after which nothing more is read; gone: the target has no thread
 * any more, after which nothing more is read.
 *
 * @typedef {{ interval: number, stopped: boolean, wake: () => void }} Control
 * The reads' period, which a change of the setting sets as they run;
 * stopped, to end them; wake, to end the wait before the next read at
 * once, the new period or the end taken.
 */

/**
 * The control of one run of reads, every interval milliseconds.
 * @param {number} interval
 * @returns {Control}
 */
function control(interval) {
    return { interval, stopped: false, wake: () => {} };
}

/**
 * Resolves after the control's interval, or as soon as it is woken.
 * @param {Control} run
 */
function pause(run) {
    return new Promise((resolve) => {
        const timer = setTimeout(resolve, run.interval);
        run.wake = () => {
            clearTimeout(timer);
            resolve(undefined);
        };
    });
}

/**
 * Reads the table at address while the tracker's target runs: until it
 * stops, the session ends, a read fails, the target is gone, or run is
 * stopped.
 * @param {import('./tracker').SessionTracker} tracker
 * @param {string} address
 * @param {Control} run
 * @param {Uint8Array} last the table's bytes as last taken
 * @param {Listener} listener
 */
async function watch(tracker, address, run, last, listener) {
    const generation = tracker.generation;
    const running = () => generation === tracker.generation && !run.stopped;
    const read = async () => {
        const { memory, error } = await readMemory(tracker, address);
        if (error)
            throw error;
        const bytes = Buffer.from((memory && memory.data) || '', 'base64');
        if (bytes.length < TABLE_BYTES)
            throw new Error(`only ${bytes.length} of the ${TABLE_BYTES} bytes at ${address} are readable`);
        return bytes.subarray(0, TABLE_BYTES);
    };
    // Whether the target still has a thread; an adapter that cannot tell
    // leaves it as it was.
    const alive = () => tracker.request('threads', {}).then(
        (answer) => !(answer && Array.isArray(answer.threads) && answer.threads.length === 0), () => true);
    /** @type {Buffer} */
    let taken = Buffer.from(last);
    for (;;) {
        await pause(run);
        if (!running())
            return;
        try {
            const first = await read();
            if (!running())
                return;
            listener.read(new Date());
            const bytes = await settled(read, taken, first, running);
            if (bytes === null || !running())
                continue;
            if (!(await alive())) {
                if (running())
                    listener.gone();
                return;
            }
            if (!running())
                return;
            taken = bytes;
            await listener.taken(bytes);
        } catch (error) {
            if (running())
                listener.cannot(oneLine(error));
            return;
        }
    }
}

module.exports = { control, settled, watch, TRIES };
