// Builds the VS Code extension, dump-resources-VERSION.vsix, with
// @vscode/vsce: it stages the files that the manifest lists, from vscode/
// (the manifest with the version set), the tree's LICENSE, web/report.js,
// web/draw.js and the decoder's module, each file's time and mode fixed,
// then packs the stage. vsce orders and dates the entries by
// SOURCE_DATE_EPOCH; the caller's TZ and locale must be UTC and C, as its
// zip stores local times and it sorts by the locale.
//
//   node build-vsix.js TOOLS SOURCE LOADER MODULE VERSION STAGE OUT
//
// TOOLS is where scripts/npm-tools installed vsce; SOURCE the tree; LOADER
// the .js and MODULE the .wasm that emscripten linked for node; STAGE a
// directory that this script empties and fills.
'use strict';
const fs = require('fs');
const path = require('path');

const [tools, source, loader, wasm, version, stage, out] = process.argv.slice(2);
if (!out) {
    console.error('usage: node build-vsix.js TOOLS SOURCE LOADER MODULE VERSION STAGE OUT');
    process.exit(2);
}
// Without SOURCE_DATE_EPOCH, 1980-01-01, the first time that a zip can store.
const epoch = Number(process.env.SOURCE_DATE_EPOCH || 315532800);
const vscode = path.join(source, 'vscode');

fs.rmSync(stage, { recursive: true, force: true });
fs.mkdirSync(path.join(stage, 'media'), { recursive: true });
const manifest = fs.readFileSync(path.join(vscode, 'package.json.in'), 'utf8').replace('@VERSION@', version);
// The files that do not come from vscode/.
const elsewhere = {
    'LICENSE': path.join(source, 'LICENSE'),
    'report.js': path.join(source, 'web', 'report.js'),
    'media/draw.js': path.join(source, 'web', 'draw.js'),
    'decoder.js': loader,
    'decoder.wasm': wasm,
};
const files = { 'package.json': manifest };
for (const entry of JSON.parse(manifest).files) {
    const names = entry.endsWith('/*') ? fs.readdirSync(path.join(vscode, entry.slice(0, -2))).map((n) => `${entry.slice(0, -1)}${n}`)
        : [entry];
    for (const name of names)
        files[name] = fs.readFileSync(elsewhere[name] || path.join(vscode, name));
}
for (const [name, contents] of Object.entries(files)) {
    const file = path.join(stage, name);
    fs.writeFileSync(file, contents);
    fs.chmodSync(file, 0o644);
    fs.utimesSync(file, epoch, epoch);
}

process.env.SOURCE_DATE_EPOCH = String(epoch);
const { createVSIX } = require(path.join(tools, 'node_modules', '@vscode', 'vsce'));
createVSIX({ cwd: stage, packagePath: out, dependencies: false, allowMissingRepository: true }).catch((error) => {
    console.error(`build-vsix.js: ${error.message || error}`);
    process.exit(1);
});
