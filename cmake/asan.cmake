# The native host, built with clang's address and undefined-behaviour
# sanitizers; any finding ends the run with a failure.
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fsanitize=address,undefined")
# Fortified calls bypass the sanitizer's own checks of the same calls.
set(DUMP_RESOURCES_FORTIFY OFF)
