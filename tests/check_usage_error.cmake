# cmake "-DCOMMAND=program;arg..." -DEXPECT=text -P check_usage_error.cmake
# Fails unless COMMAND exits with status 2, a usage error, and its output
# holds EXPECT.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "${EXPECT}" at)
if(NOT status EQUAL 2 OR at EQUAL -1)
  message(FATAL_ERROR "${COMMAND}: status ${status}, want 2 and \"${EXPECT}\" in:\n${out}")
endif()
message(STATUS "${COMMAND}: status 2, ${out}")
