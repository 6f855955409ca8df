// The checks' debug adapters, for the debug types that this folder's
// manifest declares: the real ones of adapters.js, started as its rows
// say; and no-read-memory, a stand-in that stops at once and has no
// readMemory request, as some adapters have none.
'use strict';
const fs = require('fs');
const vscode = require('vscode');
const { adapters } = require('./adapters.js');

// Answers each request as an adapter without readMemory would, of a
// program that stops at its entry.
class NoReadMemory {
    constructor() {
        this.emitter = new vscode.EventEmitter();
        this.onDidSendMessage = this.emitter.event;
        this.seq = 0;
    }

    send(message) {
        this.emitter.fire({ seq: ++this.seq, ...message });
    }

    handleMessage(request) {
        const bodies = {
            initialize: { supportsConfigurationDoneRequest: true },
            threads: { threads: [{ id: 1, name: 'main' }] },
            stackTrace: { stackFrames: [{ id: 1, name: 'main', line: 0, column: 0 }], totalFrames: 1 },
            scopes: { scopes: [] },
            evaluate: { result: '0x1000', variablesReference: 0 },
        };
        this.send({ type: 'response', request_seq: request.seq, command: request.command, success: true,
            body: bodies[request.command] || {} });
        if (request.command === 'launch')
            this.send({ type: 'event', event: 'initialized' });
        else if (request.command === 'configurationDone')
            this.send({ type: 'event', event: 'stopped', body: { reason: 'entry', threadId: 1, allThreadsStopped: true } });
        else if (request.command === 'disconnect')
            this.send({ type: 'event', event: 'terminated' });
    }

    dispose() {
        this.emitter.dispose();
    }
}

function activate(context) {
    const setup = JSON.parse(fs.readFileSync(process.env.DUMP_RESOURCES_VSCODE_SETUP, 'utf8'));
    for (const { type, start } of adapters(setup).filter((row) => row.start)) {
        context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory(type, {
            createDebugAdapterDescriptor: () => new vscode.DebugAdapterExecutable(start[0], start.slice(1)),
        }));
    }
    context.subscriptions.push(
        vscode.debug.registerDebugAdapterDescriptorFactory('no-read-memory', {
            createDebugAdapterDescriptor: () => new vscode.DebugAdapterInlineImplementation(new NoReadMemory()),
        }));
}

module.exports = { activate };
