# cmake -DFILE=tool.js -P check_wasm.cmake
# Fails unless FILE is emscripten's loader with a WebAssembly module inside
# it, as a base64 data URI: the module's first eight bytes, 00 61 73 6d
# ("\0asm") and version 1, are "AGFzbQEAAAA" in base64.
file(READ "${FILE}" js)
string(REGEX MATCH "data:application/octet-stream;base64,[A-Za-z0-9+/]+" uri "${js}")
if(NOT uri)
  message(FATAL_ERROR "${FILE}: no embedded module")
endif()
string(SUBSTRING "${uri}" 37 11 head)
if(NOT head STREQUAL "AGFzbQEAAAA")
  message(FATAL_ERROR "${FILE}: the embedded data starts ${head}, not a WebAssembly module (AGFzbQEAAAA)")
endif()
message(STATUS "${FILE}: holds a WebAssembly module, version 1 (00 61 73 6d 01 00 00 00)")
