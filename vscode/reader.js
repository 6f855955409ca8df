// @ts-check
// The read of the table at a stop, through the session's debug adapter:
// the top frame, evaluate of the table's expression there, and readMemory
// of its 1824 bytes where evaluate says it is. Every failure is thrown as
// the one line that the view shows.
'use strict';

const TABLE_BYTES = 1824;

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
 * A reference that is an address, in one spelling, so that the table read
 * through the array and through its address is one table.
 * @param {string} reference
 */
function canonical(reference) {
    return /^0x[0-9a-fA-F]+$/.test(reference) ? `0x${BigInt(reference).toString(16)}` : reference;
}

/**
 * Whether a reference is an address, which stays the same memory from one
 * stop to the next; an adapter's other references may not.
 * @param {string} reference
 */
function isAddress(reference) {
    return /^0x[0-9a-f]+$/.test(reference);
}

/**
 * Where evaluate says the table is. A pointer's or an address's value is
 * the address that the result's text starts with: lldb-dap gives
 * "0x0000555555558040" for &table and 0x0000555555558040 "..." for a
 * pointer, whose memoryReference is where the pointer itself is; gdb gives
 * "(T *) 0x20000000 <t>". Any other value (the table itself, which
 * lldb-dap shows as a string and gdb as {...}) is where its
 * memoryReference says.
 * @param {string} expression
 * @param {{ result?: string, memoryReference?: string }} result
 */
function tableReference(expression, result) {
    const address = /^\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\)\s*)?(0x[0-9a-fA-F]+)\b/.exec(result.result || '');
    if (address)
        return canonical(address[1]);
    if (result.memoryReference)
        return canonical(result.memoryReference);
    throw new Error(`${expression} is not an address: ${oneLine(result.result || 'no value')}`);
}

/**
 * The adapter's readMemory of the table at reference: { memory } or
 * { error }.
 * @param {import('vscode').DebugSession} session
 * @param {string} reference
 * @returns {Promise<{ memory?: any, error?: unknown }>}
 */
function readMemory(session, reference) {
    return Promise.resolve(session.customRequest('readMemory', { memoryReference: reference, offset: 0, count: TABLE_BYTES }))
        .then((memory) => ({ memory }), (error) => ({ error }));
}

/**
 * Reads the table at a stop: { reference, bytes }, or throws the reason in
 * words. Each request goes through VS Code's window, which is busiest just
 * after a stop, so the reader asks at once, before it knows the stopped
 * frame, what it asked at the last stop: the expression in the frame of
 * that id, and the memory at the table's address. Each answer is taken
 * when the stop's top frame has that id again and the table that address,
 * and asked for anew when not. Once the target runs (the tracker's
 * generation is no longer the one this read began at), the read stops
 * before its next request.
 * @param {import('./tracker').SessionTracker} tracker
 * @param {{ threadId?: number }} body the stopped event's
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
    /** @param {number | undefined} frameId */
    const evaluate = (frameId) => Promise.resolve(session.customRequest('evaluate', { expression, frameId, context: 'watch' }))
        .then((result) => ({ result, error: undefined }), (error) => ({ result: undefined, error }));
    const last = tracker.lastFrame;
    const earlyResult = last && last.threadId === body.threadId && last.expression === expression
        ? evaluate(last.frameId) : null;
    const earlyMemory = tracker.address === null ? null : readMemory(session, tracker.address);
    let threadId = body.threadId;
    if (threadId === undefined) {
        const threads = await session.customRequest('threads');
        threadId = threads.threads && threads.threads.length > 0 ? threads.threads[0].id : undefined;
    }
    current();
    let frameId;
    if (threadId !== undefined) {
        // VS Code asks for the stopped thread's stack too; the first answer
        // is taken. Without a frame, the expression is evaluated globally.
        const frame = tracker.topFrame(threadId);
        Promise.resolve(session.customRequest('stackTrace', { threadId, startFrame: 0, levels: 1 })).then(
            (trace) => frame.resolve(trace.stackFrames && trace.stackFrames.length > 0 ? trace.stackFrames[0].id : undefined),
            () => frame.resolve(undefined));
        frameId = await frame.promise;
        current();
    }
    tracker.lastFrame = frameId === undefined || threadId === undefined ? null : { threadId, frameId, expression };
    const { result, error: notEvaluated } = await (earlyResult && last && frameId === last.frameId ? earlyResult : evaluate(frameId));
    if (notEvaluated || !result)
        throw new Error(`Cannot evaluate ${expression}: ${oneLine(notEvaluated)}`);
    current();
    const reference = tableReference(expression, result);
    const { memory, error } = await (earlyMemory && reference === tracker.address ? earlyMemory : readMemory(session, reference));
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

module.exports = { TABLE_BYTES, oneLine, tableReference, readAtStop };
