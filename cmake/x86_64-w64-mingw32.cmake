# 64-bit Windows, cross-built with mingw-w64 (Debian: g++-mingw-w64-x86-64-win32);
# run its programs with wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# A Windows machine has none of the DLLs of libgcc, libstdc++ and libssp
# (the stack protector's and fortified calls' runtime): all are linked in.
# The PE header gets no link time, so that the same sources give the same
# program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
