// Linked before the node tool's loader (--pre-js). Emscripten's node file
// layer reads every file at its stream's offset, as pread does, and a pipe
// or a FIFO refuses that (ESPIPE: "Cannot read /dev/stdin: Invalid seek").
// Those are opened as streams that read where they stand, as read does.
Module['preRun'] = [].concat(Module['preRun'] || [], () => {
    const nodeFs = require('fs');
    const open = FS.open;
    FS.open = function (...args) {
        const stream = open.apply(this, args);
        if (stream.nfd !== undefined) {
            const st = nodeFs.fstatSync(stream.nfd);
            if (st.isFIFO() || st.isSocket())
                stream.seekable = false;
        }
        return stream;
    };
});
