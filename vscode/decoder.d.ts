// The type of decoder.js, emscripten's loader of the tool's module, which
// the build puts beside the extension: its factory of the module's
// instances. Read by the type check alone.
declare function createDumpResources(options: object): Promise<any>;
export = createDumpResources;
