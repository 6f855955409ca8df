# cmake -DFILE=program -DOBJDUMP=objdump -P check_stack_protector.cmake
# Fails unless the code of FILE, an unstripped program, calls
# __stack_chk_fail: the stack protector is really in it, so that its flag
# cannot fall away unnoticed.
execute_process(COMMAND "${OBJDUMP}" -d "${FILE}" OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${FILE} failed")
endif()
string(REGEX MATCHALL "call[^\n]*<__stack_chk_fail>" calls "${code}")
list(LENGTH calls n)
if(n EQUAL 0)
  message(FATAL_ERROR "${FILE}: no call to __stack_chk_fail; it is built without the stack protector")
endif()
message(STATUS "${FILE}: ${n} calls to __stack_chk_fail")
