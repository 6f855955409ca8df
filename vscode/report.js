// @ts-check
// What the extension shares with the page lives in web/report.js. In the
// tree, the extension's modules require it from here, as they do in the
// .vsix, where build-vsix.js puts web/report.js itself in this file's place;
// so a module that needs no VS Code runs from a clone as it stands.
'use strict';
module.exports = require('../web/report.js');
