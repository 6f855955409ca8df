# cmake -DSOURCE=dir -DWORK=dir -P check_configure.cmake
# Fails unless a build without GoogleTest stops at configure time and says
# what to install or how to build the tool alone, and unless a tree
# reconfigured with BUILD_TESTING=OFF leaves ctest nothing to run, not the
# tests that an earlier configure listed. WORK is removed and made again.
file(REMOVE_RECURSE "${WORK}")

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/no-gtest"
                        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \n]+" " " said "${out}")
if(status EQUAL 0 OR NOT said MATCHES "apt-get install libgtest-dev"
   OR NOT said MATCHES "-DBUILD_TESTING=OFF to build the tool alone")
  message(FATAL_ERROR "without GoogleTest, configure gave status ${status} and:\n${out}")
endif()
message(STATUS "without GoogleTest: configure fails, naming libgtest-dev and -DBUILD_TESTING=OFF")

# The number of tests ctest lists in the tree, after configuring it with
# BUILD_TESTING set to the given value.
function(tests_after testing out)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/reconfigured"
                          -DBUILD_TESTING=${testing}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure with BUILD_TESTING=${testing} failed:\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK}/reconfigured" -N
                  OUTPUT_VARIABLE listed ERROR_QUIET)
  string(REGEX MATCH "Total Tests: ([0-9]+)" _ "${listed}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
tests_after(ON on)
tests_after(OFF off)
if(NOT on GREATER 0 OR NOT off STREQUAL "0")
  message(FATAL_ERROR "ctest lists ${on} tests with BUILD_TESTING=ON, then ${off} once it is OFF; want some, then 0")
endif()
message(STATUS "reconfigured with BUILD_TESTING=OFF: ctest lists 0 tests, where it listed ${on}")
file(REMOVE_RECURSE "${WORK}")
