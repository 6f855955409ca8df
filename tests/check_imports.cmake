# cmake -DFILE=program.exe -DOBJDUMP=x86_64-w64-mingw32-objdump -P check_imports.cmake
# Fails when FILE imports a DLL that Windows does not ship, such as
# libssp-0.dll or libstdc++-6.dll: only these may be named, every one a part
# of every Windows: KERNEL32.dll, ADVAPI32.dll (which the stack protector's
# guard may take its random value from), and the C runtime, msvcrt.dll or
# the UCRT's ucrtbase.dll and api-ms-win-crt-*.dll.
execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
set(dlls "")
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  list(APPEND dlls "${dll}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|advapi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${FILE} imports ${dll}, which Windows does not ship")
  endif()
endforeach()
if(NOT dlls)
  message(FATAL_ERROR "${FILE}: objdump shows no imports at all")
endif()
message(STATUS "${FILE} imports ${dlls}")
