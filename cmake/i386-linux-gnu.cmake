# 32-bit little-endian x86, built with the native g++ in -m32 mode
# (Debian: g++-12-multilib).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER g++)
# Debian's gcc-multilib, which conflicts with its cross compilers, only adds
# the link /usr/include/asm -> x86_64-linux-gnu/asm; look there instead.
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
