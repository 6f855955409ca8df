// The lines in which the VS Code view refuses what is no table, or names an
// expression that does not exist: the same from the recorded answers of
// answers/ (tests/extension_logic.js) and at a live stop (suite.js); and
// the host's table's address in those answers.
'use strict';

const HOST = '0x555555558080';
const REFUSALS = {
    'no_such_table': /^Cannot evaluate no_such_table: \S/,
    '&stops': /^&stops points to int, 4 bytes, not to the table, a slot or bytes; cast it, or give the address$/,
    'resourceTable[3]':
        /^resourceTable\[3\] is a one-byte unsigned char, not an address; give the table, a pointer to it or its address$/,
    'resourceSlots[3]': /^resourceSlots\[3\] is a ResourceSlot, not the table, a pointer to it or an address$/,
    '__resources[3]': /^__resources\[3\] is a struct VESKResource, not the table, a pointer to it or an address$/,
    // Where the adapter says the pointer points inside a table-sized object.
    'resourceTablePointer + 4': /^resourceTablePointer \+ 4 lies 4 bytes into resourceTable, not at its start; give resourceTable, a pointer to its start or its address$/,
    '&__resources[3]': /^&__resources\[3\] lies 228 bytes into __resources, not at its start; give __resources, a pointer to its start or its address$/,
    // Where the adapter says the pointer points into an object whose
    // bytes from there are fewer than a table's.
    '&kernel.resources[3]': /^&kernel\.resources\[3\] lies 232 bytes into kernel \(1828 bytes\), where no table starts; give the table, a pointer to it, or its address as a number$/,
    '(unsigned char *)&stops': /^\(unsigned char \*\)&stops points to stops \(4 bytes\), where no table starts; give the table, a pointer to it, or its address as a number$/,
};

module.exports = { HOST, REFUSALS };
