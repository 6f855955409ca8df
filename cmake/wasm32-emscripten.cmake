# WebAssembly, with emscripten (Debian package emscripten): the tool as a .js
# that node runs, with the module inside it (cmake/web.cmake), and the page.
# EMSCRIPTEN_ROOT names another emscripten than Debian's.
if(DEFINED ENV{EMSCRIPTEN_ROOT})
  include($ENV{EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
else()
  include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
endif()
# emcc's link step runs node scripts that need Debian's acorn, which a node
# other than Debian's own does not look for.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
