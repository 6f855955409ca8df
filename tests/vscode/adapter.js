// The checks' debug adapter: lldb-dap, as the setup of tests/vscode_test.py
// names it, for the debug type that this folder's manifest declares.
'use strict';
const fs = require('fs');
const vscode = require('vscode');

function activate(context) {
    const setup = JSON.parse(fs.readFileSync(process.env.DUMP_RESOURCES_VSCODE_SETUP, 'utf8'));
    context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('lldb-dap', {
        createDebugAdapterDescriptor: () => new vscode.DebugAdapterExecutable(setup.lldbDap),
    }));
}

module.exports = { activate };
