# The WebAssembly builds (emscripten), from the same unit as every host's:
#
#   dump_resources.js   the tool for node, which reads and writes the host's
#                       files (NODERAWFS; pipes too, web/node-pipes.js) and
#                       exits with main's status; the module is inside it
#                       (node 20 cannot load one beside it)
#   dump_resources-VERSION.html
#                       the page: one file that holds the module and its
#                       loader and makes no request (web/page.html.in,
#                       web/build-page.js)

target_link_options(dump_resources PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sSINGLE_FILE=1
                    -sEXIT_RUNTIME=1 --pre-js ${PROJECT_SOURCE_DIR}/web/node-pipes.js)
set_target_properties(dump_resources PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/node-pipes.js)

# The page's module: the browser hands it the file in memory, and the page
# gives it its bytes, so that it fetches nothing. Without eval, which the
# page's Content-Security-Policy forbids.
add_executable(dump_resources_web sw/tools/conv/dump_resources.cpp)
target_compile_options(dump_resources_web PRIVATE ${DUMP_RESOURCES_WARNINGS} -Oz)
target_link_options(dump_resources_web PRIVATE -Oz -sMALLOC=emmalloc -sENVIRONMENT=web -sMODULARIZE=1
                    -sEXPORT_NAME=createDumpResources -sEXIT_RUNTIME=1 -sDYNAMIC_EXECUTION=0
                    -sINVOKE_RUN=0 "-sEXPORTED_RUNTIME_METHODS=[FS,callMain]")

find_program(NODE_JS node REQUIRED)
set(page ${PROJECT_BINARY_DIR}/dump_resources-${PROJECT_VERSION}.html)
add_custom_command(OUTPUT ${page}
  COMMAND ${NODE_JS} ${PROJECT_SOURCE_DIR}/web/build-page.js ${PROJECT_SOURCE_DIR}/web/page.html.in
          $<TARGET_FILE:dump_resources_web> $<TARGET_FILE_DIR:dump_resources_web>/dump_resources_web.wasm
          ${PROJECT_VERSION} ${page}
  DEPENDS dump_resources_web ${PROJECT_SOURCE_DIR}/web/build-page.js ${PROJECT_SOURCE_DIR}/web/page.html.in
          ${PROJECT_SOURCE_DIR}/web/page.js
  VERBATIM)
add_custom_target(page ALL DEPENDS ${page})
