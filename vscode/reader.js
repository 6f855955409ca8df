// @ts-check
// The read of the table at a stop, through the session's debug adapter:
// the top frame, evaluate of the table's expression there (and, where the
// answer does not tell, of its address or its size), and readMemory of its
// 1824 bytes where it is. Every failure, and every value that is no table,
// is thrown as the one line that the view shows.
'use strict';

const { TABLE_BYTES, SLOT_BYTES } = require('./report.js');

/**
 * The target of the session has no thread: it is gone (killed, or ended
 * without the adapter saying so), and no read of it can be its table.
 */
class TargetGone extends Error {
    constructor() {
        super('The target of this session is gone.');
    }
}

/**
 * An adapter's message, on one line.
 * @param {unknown} error
 */
function oneLine(error) {
    const text = String(error instanceof Error || (error && typeof error === 'object' && 'message' in error)
        ? /** @type {{ message: unknown }} */ (error).message : error);
    return text.replace(/\s+/g, ' ').trim() || 'no reason given';
}

/**
 * @typedef {{ result?: string, type?: string, memoryReference?: string }} Evaluated
 * What evaluate answers: the value's text, its type as the adapter spells
 * it, and where it is or (for a pointer, by some adapters) where it points.
 *
 * @typedef {(expression: string) => Promise<Evaluated>} Ask
 * evaluate of another expression in the same frame; throws its failure.
 */

/**
 * evaluate's answer, or throws its failure: an error, or the success whose
 * text is an error, as Eclipse CDT's adapter answers a name that does not
 * exist ("Error: could not evaluate expression").
 * @param {string} expression
 * @param {{ result?: Evaluated, error?: unknown }} answer
 * @returns {Evaluated}
 */
function evaluated(expression, answer) {
    const { result, error } = answer;
    if (error || !result)
        throw new Error(`Cannot evaluate ${expression}: ${oneLine(error)}`);
    const failed = /^Error: (.*)/s.exec(result.result || '');
    if (failed && !result.type)
        throw new Error(`Cannot evaluate ${expression}: ${oneLine(failed[1])}`);
    return result;
}

/**
 * An address in one spelling, taken at the target's pointer width when it
 * is known: gdb gives a 32-bit MIPS board's table as 0x80101000 in a
 * value's text and as 0xffffffff80101000 in its memoryReference. An
 * adapter's other references are kept as they are.
 * @param {string} reference
 * @param {number | null} [pointerBytes]
 */
function canonical(reference, pointerBytes = null) {
    if (!/^-?(?:0x[0-9a-fA-F]+|\d+)$/.test(reference))
        return reference;
    const negative = reference.startsWith('-');
    let value = BigInt(negative ? reference.slice(1) : reference);
    value = BigInt.asUintN(pointerBytes ? 8 * pointerBytes : 64, negative ? -value : value);
    return `0x${value.toString(16)}`;
}

/**
 * Whether a reference is an address, which stays the same memory from one
 * stop to the next; an adapter's other references may not.
 * @param {string} reference
 */
function isAddress(reference) {
    return /^0x[0-9a-f]+$/.test(reference);
}

// The address that a pointer's or an address's text starts with, after a
// cast: lldb-dap's "0x0000555555558080 \"...\"", gdb's "(T *) 0x20000400
// <t>" or "0x80101000 <__resources>".
const LEADING_ADDRESS = /^\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\)\s*)?(0x[0-9a-fA-F]+)\b/;
// A number's text: an integer, which is an address.
const NUMBER = /^\s*(-?(?:0x[0-9a-fA-F]+|\d+))\s*$/;
// A character's text, as gdb ("47 '/'") and lldb ("'/'") show one.
const CHARACTER = /'(?:[^'\\]|\\.+)'\s*$/;
const QUALIFIERS = /\b(?:const|volatile)\b/g;
const BYTE_TYPE = /^(?:(?:un)?signed )?char$|^(?:std::)?u?int8_t$|^__u?int8_t$|^(?:std::)?byte$|^void$/;

/**
 * Where an answer says its value is or points: the address that its text
 * starts with, else its memoryReference, else null.
 * @param {Evaluated} answer
 */
function whereAnswerSays(answer) {
    const address = LEADING_ADDRESS.exec(answer.result || '');
    return address ? address[1] : answer.memoryReference || null;
}

/** @param {string} type */
function plain(type) {
    return type.replace(QUALIFIERS, ' ').replace(/\s+/g, ' ').trim();
}

/**
 * The bytes that an expression's value takes, by evaluate of its sizeof.
 * @param {Ask} ask
 * @param {string} of
 * @param {string} what the value, in words, for the failure
 */
async function sizeOf(ask, of, what) {
    let answer;
    try {
        answer = await ask(`sizeof(${of})`);
    } catch (error) {
        throw new Error(`Cannot tell how many bytes ${what} takes: ${oneLine(error)}`);
    }
    const size = NUMBER.exec(answer.result || '');
    if (!size)
        throw new Error(`Cannot tell how many bytes ${what} takes: sizeof gives ${oneLine(answer.result || 'nothing')}`);
    return Number(size[1]);
}

// The object that gdb names after a pointer's address, and how far into
// it the pointer points: "0x80101228 <__resources+228>", "0x... <stops>".
const INSIDE = /<([A-Za-z_][\w:]*)(?:\+(\d+))?>/;

/**
 * Refuses, as the gdb command does, a pointer that the adapter says points
 * into one of the program's objects (a symbol and an offset) where no
 * table starts: inside an object of exactly the table's size, but not at
 * its start (a slot of the table, or a byte of it); and, for a pointer to
 * bytes or to a slot, inside an object whose bytes from there are fewer
 * than a table's (a slot of a table at a struct's end, or a smaller
 * object). Where the object is larger, the answer cannot tell a table
 * that is its member from a slot of one: the table is read there.
 * @param {string} expression
 * @param {string} text the pointer's value, as the adapter gives it
 * @param {Ask} ask
 * @param {boolean} bytesOrSlot whether it points to bytes or to a slot
 */
async function notInside(expression, text, ask, bytesOrSlot) {
    const inside = INSIDE.exec(text);
    if (!inside)
        return;
    const [, name] = inside;
    const offset = Number(inside[2] || 0);
    const answer = await ask(`sizeof(${name})`).then((a) => NUMBER.exec(a.result || ''), () => null);
    const size = answer ? Number(answer[1]) : NaN;
    if (!(offset < size))
        return;
    if (size === TABLE_BYTES && offset > 0)
        throw new Error(`${expression} lies ${offset} bytes into ${name}, not at its start; give ${name}, ` +
            'a pointer to its start or its address');
    if (bytesOrSlot && offset + TABLE_BYTES > size)
        throw new Error(`${expression} ${offset > 0 ? `lies ${offset} bytes into` : 'points to'} ${name} (${size} bytes), ` +
            'where no table starts; give the table, a pointer to it, or its address as a number');
}

/**
 * Where the table is that expression names, from evaluate's answer: an
 * address, as the adapter spells it (canonical() gives it one spelling),
 * or the adapter's reference to the memory; or throws, in the
 * gdb command's words, why the value is no table. As the gdb command
 * takes them:
 *   - an array of the table's 1824 bytes (of bytes, or of 24 slots) is
 *     read where it is: at its memoryReference (lldb-dap), else at the
 *     address of &(expression) (gdb, Eclipse CDT's adapter);
 *   - a pointer to the table, to a slot, to bytes or to void is read
 *     where it points: the address its text starts with (lldb-dap,
 *     CDT's), else its memoryReference (gdb's DAP gives there where it
 *     points); unless the adapter says that it points where no table
 *     starts (notInside);
 *   - a number, however wide, is an address;
 *   - anything else is refused: a character, a pointer to another thing,
 *     a value of another size. A type that the adapter names but this
 *     does not know (a typedef, a struct) is asked its size.
 * An adapter that names no type is taken at its word: the address that
 * the text starts with, else the memoryReference.
 * @param {string} expression
 * @param {Evaluated} value evaluate's answer for expression
 * @param {Ask} ask
 * @returns {Promise<string>}
 */
async function locate(expression, value, ask) {
    const text = value.result || '';
    const refuse = (/** @type {string} */ why) => { throw new Error(`${expression} ${why}`); };
    const pointedAt = () => whereAnswerSays(value) || refuse(`is not an address: ${oneLine(text || 'no value')}`);
    if (value.type === undefined || value.type === '')
        return pointedAt();
    const type = plain(value.type);
    const arrayAt = async () => {
        if (value.memoryReference)
            return value.memoryReference;
        const at = await ask(`&(${expression})`).catch((error) => refuse(`is not in the target's memory: ${oneLine(error)}`));
        return whereAnswerSays(at)
            || refuse(`is not in the target's memory: &(${expression}) gives ${oneLine(at.result || 'nothing')}`);
    };

    const array = /^(.*?) ?\[(\d+)\]$/.exec(type);
    if (array && !array[1].endsWith('(*)')) {
        const size = BYTE_TYPE.test(array[1]) ? Number(array[2]) : await sizeOf(ask, expression, expression);
        if (size !== TABLE_BYTES)
            refuse(`is an array of ${size} bytes, not the ${TABLE_BYTES}-byte table; give its address to read ` +
                `${TABLE_BYTES} bytes there`);
        return arrayAt();
    }
    if (type.endsWith('*') || /\(\*\) ?\[\d+\]$/.test(type)) {
        const pointee = type.replace(/ ?\*$/, '').replace(/ ?\(\*\)( ?\[\d+\])$/, '$1');
        const pointedArray = /^(.*?) ?\[(\d+)\]$/.exec(pointee);
        const size = BYTE_TYPE.test(pointee) ? 1
            : pointedArray && BYTE_TYPE.test(pointedArray[1]) ? Number(pointedArray[2])
                : await sizeOf(ask, `*(${expression})`, `what ${expression} points to`);
        if (size !== 1 && size !== SLOT_BYTES && size !== TABLE_BYTES)
            refuse(`points to ${pointee}, ${size} bytes, not to the table, a slot or bytes; cast it, or give the address`);
        await notInside(expression, text, ask, size !== TABLE_BYTES);
        return pointedAt();
    }
    if (CHARACTER.test(text) || BYTE_TYPE.test(type))
        refuse(`is a one-byte ${type}, not an address; give the table, a pointer to it or its address`);
    const number = NUMBER.exec(text);
    if (number)
        return number[1];
    // A typedef of the table's array, or a struct that is the table.
    if (await sizeOf(ask, expression, expression) === TABLE_BYTES)
        return arrayAt();
    return refuse(`is ${/^[aeiou]/.test(type) ? 'an' : 'a'} ${type}, not the table, a pointer to it or an address`);
}

/**
 * The adapter's readMemory of the table at reference: { memory } or
 * { error }.
 * @param {import('./tracker').SessionTracker} tracker
 * @param {string} reference
 * @returns {Promise<{ memory?: any, error?: unknown }>}
 */
function readMemory(tracker, reference) {
    return tracker.request('readMemory', { memoryReference: reference, offset: 0, count: TABLE_BYTES })
        .then((memory) => ({ memory }), (error) => ({ error }));
}

/**
 * Reads the table at a stop: { reference, bytes }, or throws the reason in
 * words. Each request goes through VS Code's window, which is busiest just
 * after a stop (each answer is taken as the adapter sends it: the
 * tracker's request()). So the reader asks at once, before it knows the
 * stopped frame, what it asked at the last stop: the expression in the
 * frame of that id, and the memory at the table's address. Each answer is
 * taken when the stop's top frame has that id again and the table that
 * address, and asked for anew when not, or when it failed (gdb's frame ids
 * are new at each stop). Once the frame is known, what the last read asked
 * besides the expression (its address, its size) is asked beside it, not
 * after it; and once a session, the target's pointer width, at which
 * addresses are taken. Once the target runs (the tracker's generation is
 * no longer the one this read began at), the read stops before its next
 * request.
 * @param {import('./tracker').SessionTracker} tracker
 * @param {{ threadId?: number | null }} body the stopped event's
 * @param {string} expression
 */
async function readAtStop(tracker, body, expression) {
    const session = tracker.session;
    const generation = tracker.generation;
    const current = () => {
        if (generation !== tracker.generation)
            throw new Error('the target runs');
    };
    if (tracker.readsMemory === false)
        throw new Error(`The debug adapter of this session (${session.type}) cannot read memory.`);
    /**
     * @param {string} text
     * @param {number | undefined} frameId
     * @returns {Promise<{ result?: Evaluated, error?: unknown }>}
     */
    const evaluate = (text, frameId) =>
        tracker.request('evaluate', { expression: text, frameId, context: 'watch' })
            .then((result) => ({ result }), (error) => ({ error }));
    const last = tracker.lastFrame;
    const earlyAnswer = last && last.threadId === body.threadId && last.expression === expression
        ? evaluate(expression, last.frameId) : null;
    const earlyMemory = tracker.address === null ? null : readMemory(tracker, tracker.address);
    /** @type {number | undefined} */
    let threadId = typeof body.threadId === 'number' ? body.threadId : undefined;
    if (threadId === undefined) {
        const threads = await tracker.request('threads', {});
        if (threads && Array.isArray(threads.threads) && threads.threads.length === 0)
            throw new TargetGone();
        threadId = threads.threads && threads.threads.length > 0 ? threads.threads[0].id : undefined;
    }
    current();
    /** @type {number | undefined} */
    let frameId;
    if (threadId !== undefined) {
        // VS Code asks for the stopped thread's stack too; the first answer
        // is taken. Without a frame, the expression is evaluated globally.
        const frame = tracker.topFrame(threadId);
        tracker.request('stackTrace', { threadId, startFrame: 0, levels: 1 }).then(
            (trace) => frame.resolve(trace.stackFrames && trace.stackFrames.length > 0 ? trace.stackFrames[0].id : undefined),
            () => frame.resolve(undefined));
        frameId = await frame.promise;
        current();
    }
    tracker.lastFrame = frameId === undefined || threadId === undefined ? null : { threadId, frameId, expression };
    // The target's pointer width, asked once a session, beside the table.
    const pointerBytes = tracker.pointerBytes !== undefined ? Promise.resolve(tracker.pointerBytes)
        : evaluate('sizeof(void *)', frameId).then(({ result }) => {
            const bytes = result && NUMBER.exec(result.result || '');
            return bytes ? Number(bytes[1]) : null;
        });
    // What the last stop's read of this expression asked besides it (its
    // address, its size), asked at once, beside it.
    /** @type {Map<string, ReturnType<typeof evaluate>>} */
    const asked = new Map();
    if (tracker.followUps && tracker.followUps.expression === expression) {
        for (const text of tracker.followUps.texts)
            asked.set(text, evaluate(text, frameId));
    }
    // An early answer that failed may have failed only for the frame that
    // it named (gdb's frame ids of a stop exist once its stack is asked
    // for): it is asked again, as is one asked in another frame.
    const early = earlyAnswer && last && frameId === last.frameId ? await earlyAnswer : null;
    /** @type {Evaluated | null} */
    let value = null;
    try {
        value = early && evaluated(expression, early);
    } catch {
        value = null;
    }
    if (!value)
        value = evaluated(expression, await evaluate(expression, frameId));
    current();
    /** @type {string[]} */
    const followUps = [];
    /** @type {Ask} */
    const ask = async (text) => {
        followUps.push(text);
        return evaluated(text, await (asked.get(text) || evaluate(text, frameId)));
    };
    const located = await locate(expression, value, ask);
    tracker.followUps = { expression, texts: followUps };
    tracker.pointerBytes = await pointerBytes;
    const reference = canonical(located, tracker.pointerBytes);
    current();
    const { memory, error } = await (earlyMemory && reference === tracker.address ? earlyMemory : readMemory(tracker, reference));
    tracker.address = isAddress(reference) ? reference : null;
    /**
     * @param {string} where
     * @param {string} why
     */
    const cannotRead = (where, why) => new Error(`Cannot read the ${TABLE_BYTES} bytes of ${expression} at ${where}: ${why}`);
    if (error)
        throw cannotRead(reference, oneLine(error));
    const bytes = Buffer.from((memory && memory.data) || '', 'base64');
    if (bytes.length < TABLE_BYTES)
        throw cannotRead((memory && memory.address) || reference,
            `only ${bytes.length} ${bytes.length === 1 ? 'is' : 'are'} readable.`);
    current();
    return { reference, bytes: bytes.subarray(0, TABLE_BYTES) };
}

module.exports = { oneLine, evaluated, locate, canonical, readMemory, readAtStop, TargetGone };
