# cmake -DIN=page.1 -DOUT=page.txt -P man2txt.cmake
# Renders a man page as plain ASCII text, for hosts that have no man.
# Fails on any warning from groff, so that the text shows what the page says.
execute_process(COMMAND groff -mdoc -Tascii -P-cbou -ww "${IN}"
                OUTPUT_FILE "${OUT}" ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "groff could not render ${IN} (${status}):\n${warnings}")
endif()
