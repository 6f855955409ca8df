// Builds the page: one HTML file that holds the module, emscripten's loader,
// what the front ends share (web/report.js, web/draw.js) and the page's
// code, and that allows by its Content-Security-Policy only those inline
// scripts and style, by their hashes, and WebAssembly.
//
//   node web/build-page.js TEMPLATE LOADER MODULE VERSION OUT
//
// TEMPLATE is web/page.html.in; LOADER the .js and MODULE the .wasm that
// emscripten linked; web/report.js, web/draw.js and web/page.js sit beside
// TEMPLATE. The output depends on these files alone.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [template, loaderFile, moduleFile, version, out] = process.argv.slice(2);
if (!out) {
    console.error('usage: node build-page.js TEMPLATE LOADER MODULE VERSION OUT');
    process.exit(2);
}
const read = (file) => fs.readFileSync(file, 'utf8');
// A script beside the template without its comments and indentation, which
// the browser does not need: the scripts keep every string on one line, and
// no string holds the start of a comment, so no string changes.
const script = (name) => read(path.join(path.dirname(template), name)).replace(/\/\*\*[\s\S]*?\*\//g, '')
    .split('\n').map((line) => line.trim()).filter((line) => line && !line.startsWith('//')).join('\n');
const parts = {
    VERSION: version,
    MODULE: fs.readFileSync(moduleFile).toString('base64'),
    LOADER: read(loaderFile).trim(),
    // A CommonJS module, inlined as the global dumpResourcesReport.
    REPORT: `var dumpResourcesReport = (() => {\nconst module = { exports: {} };\n${script('report.js')}\n` +
        'return module.exports;\n})();',
    // A script that sets the global dumpResourcesDraw.
    DRAW: script('draw.js'),
    PAGE: script('page.js'),
};
for (const [name, text] of Object.entries(parts)) {
    if (/<\/script|<!--/i.test(text)) {
        console.error(`build-page.js: ${name} holds text that would end its script element`);
        process.exit(1);
    }
}
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
let html = read(template);
const style = html.match(/<style>([\s\S]*?)<\/style>/)[1];
parts.CSP = [
    "default-src 'none'",
    `script-src ${hash(parts.LOADER)} ${hash(parts.REPORT)} ${hash(parts.DRAW)} ${hash(parts.PAGE)} 'wasm-unsafe-eval'`,
    `style-src ${hash(style)}`,
    // The page's empty icon, so that no browser asks the server for one.
    'img-src data:',
    "base-uri 'none'",
    "form-action 'none'",
].join('; ');
html = html.replace(/@(VERSION|MODULE|LOADER|REPORT|DRAW|PAGE|CSP)@/g, (_, name) => parts[name]);
if (!html.startsWith('<!DOCTYPE html>') || /@[A-Z]+@/.test(html)) {
    console.error(`build-page.js: ${template} is not the page's template`);
    process.exit(1);
}
fs.writeFileSync(out, html);
