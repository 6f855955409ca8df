// What VS Code's test runner calls in the extension host (the
// extensionTestsPath): the checks of suite.js, on mocha, as VS Code's
// extension samples run theirs, or, when the driver asks for it, the
// benchmark of bench.js. mocha's report, each check by name with its
// result, goes to the file setup.results (JSON). run() fails when a check
// failed, and the test runner tells the workbench so, which tells the
// driver.
'use strict';
const path = require('path');
const vscode = require('vscode');
const { setup } = require('./session.js');

async function run() {
    // An error that the extension host reports as it would the
    // extension's, for the driver to find among the browser's messages: a
    // check for the extension's errors that finds none sees nothing at all.
    Promise.reject(new Error(setup.canary));
    await vscode.debug.addBreakpoints([new vscode.FunctionBreakpoint('tableReady')]);
    if (setup.bench)
        return require('./bench.js').bench();
    const Mocha = require(setup.mocha);
    // A check waits for each thing with its own patience; this bounds one
    // that waits for several.
    const mocha = new Mocha({ ui: 'tdd', timeout: 300000, reporter: 'json', reporterOption: { output: setup.results } });
    mocha.addFile(path.join(__dirname, 'suite.js'));
    const failures = await new Promise((resolve) => mocha.run(resolve));
    if (failures)
        throw new Error(`${failures} of the extension's checks failed`);
}

module.exports = { run };
