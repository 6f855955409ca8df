// @ts-check
// The tracking of one debug session's adapter, from the Debug Adapter
// Protocol messages that VS Code's tracker sees: whether the adapter can
// read memory; each stop, and each time the target is set running, exits,
// or the session ends; and at a stop the top frame of each thread, as the first
// stackTrace answer gives it, VS Code's or the reader's own. The reader's
// requests are answered from here too, as the adapter sends the answer.
'use strict';

// The requests that set the target running, which DAP does not always
// follow with a continued event.
const RUNNING = new Set(['continue', 'next', 'stepIn', 'stepOut', 'stepBack', 'reverseContinue', 'goto',
    'restartFrame', 'restart']);

/**
 * @typedef {{ stopped: (tracker: SessionTracker, body: any) => void,
 *             running: (tracker: SessionTracker) => void,
 *             exited: (tracker: SessionTracker, body: any) => void,
 *             ended: (tracker: SessionTracker) => void }} Listener
 */

class SessionTracker {
    /**
     * @param {import('vscode').DebugSession} session
     * @param {Listener} listener
     */
    constructor(session, listener) {
        this.session = session;
        this.listener = listener;
        /** @type {boolean | undefined} */
        this.readsMemory = undefined;
        // Counts the stops and the times the target was set running: a read
        // begun at one generation is of no use at another.
        this.generation = 0;
        // What the last stop's read asked, for the reader.
        /** @type {{ threadId: number, frameId: number, expression: string } | null} */
        this.lastFrame = null;
        /** @type {string | null} */
        this.address = null;
        // What the last read asked besides its expression, to ask at once
        // at the next stop.
        /** @type {{ expression: string, texts: string[] } | null} */
        this.followUps = null;
        // The target's pointers' width in bytes, once asked; null if the
        // adapter cannot tell.
        /** @type {number | null | undefined} */
        this.pointerBytes = undefined;
        /** @type {Map<number, { promise: Promise<number | undefined>, resolve: (id: number | undefined) => void }>} */
        this.frames = new Map();
        /** @type {Map<number, number>} stackTrace request's seq -> threadId */
        this.stackRequests = new Map();
        // request()'s requests on their way to the adapter, by what they
        // ask; then, once VS Code has sent them, by their seq.
        /** @type {{ asks: string, answered: (body: unknown) => void }[]} */
        this.sending = [];
        /** @type {Map<number, (body: unknown) => void>} */
        this.sent = new Map();
    }

    /**
     * A request to the adapter, through VS Code: its answer's body, or
     * throws its failure. VS Code's window passes each answer on to the
     * extension, and just after a stop it is busy drawing the stop, for
     * up to hundreds of milliseconds on a small machine; so a success is
     * taken here, as the adapter sends it to VS Code. A failure waits for
     * VS Code, which words it.
     * @param {string} command
     * @param {object} args
     * @returns {Promise<any>}
     */
    request(command, args) {
        /** @type {(body: unknown) => void} */
        let answered = () => {};
        const seen = new Promise((resolve) => { answered = resolve; });
        this.sending.push({ asks: JSON.stringify([command, args]), answered });
        return Promise.race([seen, Promise.resolve(this.session.customRequest(command, args))]);
    }

    /**
     * The top frame of a thread at this stop: a promise of its id.
     * @param {number} threadId
     */
    topFrame(threadId) {
        let frame = this.frames.get(threadId);
        if (!frame) {
            /** @type {(id: number | undefined) => void} */
            let resolve = () => {};
            const promise = new Promise((r) => { resolve = r; });
            frame = { promise, resolve };
            this.frames.set(threadId, frame);
        }
        return frame;
    }

    // A stop, or the target set running: the frames of before are gone.
    nextGeneration() {
        this.generation++;
        this.frames.clear();
        this.stackRequests.clear();
        this.sending = [];
        this.sent.clear();
    }

    /** What VS Code's tracker factory returns for this session. */
    vscodeTracker() {
        return {
            /** @param {any} message */
            onWillReceiveMessage: (message) => {
                if (message.type !== 'request')
                    return;
                if (RUNNING.has(message.command)) {
                    this.nextGeneration();
                    this.listener.running(this);
                }
                if (message.command === 'stackTrace' && message.arguments && !message.arguments.startFrame)
                    this.stackRequests.set(message.seq, message.arguments.threadId);
                if (this.sending.length > 0) {
                    const asks = JSON.stringify([message.command, message.arguments]);
                    const at = this.sending.findIndex((request) => request.asks === asks);
                    if (at >= 0)
                        this.sent.set(message.seq, this.sending.splice(at, 1)[0].answered);
                }
            },
            /** @param {any} message */
            onDidSendMessage: (message) => {
                const answered = message.type === 'response' && this.sent.get(message.request_seq);
                if (answered) {
                    this.sent.delete(message.request_seq);
                    if (message.success)
                        answered(message.body);
                }
                if (message.type === 'response' && message.command === 'stackTrace') {
                    const threadId = this.stackRequests.get(message.request_seq);
                    this.stackRequests.delete(message.request_seq);
                    const frames = message.success && message.body && message.body.stackFrames;
                    if (threadId !== undefined && frames && frames.length > 0)
                        this.topFrame(threadId).resolve(frames[0].id);
                } else if (message.type === 'response' && message.command === 'initialize') {
                    this.readsMemory = Boolean(message.success && message.body && message.body.supportsReadMemoryRequest);
                } else if (message.type === 'event' && message.event === 'stopped') {
                    this.nextGeneration();
                    this.listener.stopped(this, message.body || {});
                } else if (message.type === 'event' && message.event === 'continued') {
                    this.nextGeneration();
                    this.listener.running(this);
                } else if (message.type === 'event' && message.event === 'exited') {
                    this.nextGeneration();
                    this.listener.exited(this, message.body || {});
                }
            },
            onExit: () => {
                this.nextGeneration();
                this.listener.ended(this);
            },
            onError: () => {},
        };
    }
}

module.exports = { SessionTracker };
