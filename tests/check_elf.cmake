# cmake -DFILE=binary -DCLASS=32|64 -DORDER=LSB|MSB -DMACHINE=n -P check_elf.cmake
# Fails unless FILE is an ELF binary of that class, byte order and e_machine,
# so that a host lane cannot pass by testing a binary built for another host.
file(READ "${FILE}" head LIMIT 20 HEX)
string(SUBSTRING "${head}" 0 8 magic)
string(SUBSTRING "${head}" 8 2 class)
string(SUBSTRING "${head}" 10 2 order)
string(SUBSTRING "${head}" 36 2 byte0)   # e_machine, offset 18, in the file's byte order
string(SUBSTRING "${head}" 38 2 byte1)
if(order STREQUAL "01")
  set(order LSB)
  set(machine "${byte1}${byte0}")
else()
  set(order MSB)
  set(machine "${byte0}${byte1}")
endif()
math(EXPR machine "0x${machine}")
math(EXPR class "32 * 0x${class}")
set(found "ELF${class} ${order} machine ${machine}")
if(NOT magic STREQUAL "7f454c46" OR NOT found STREQUAL "ELF${CLASS} ${ORDER} machine ${MACHINE}")
  message(FATAL_ERROR "${FILE}: ${found}, expected ELF${CLASS} ${ORDER} machine ${MACHINE}")
endif()
message(STATUS "${FILE}: ${found}")
