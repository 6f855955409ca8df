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

# The modules that the page and the VS Code extension load: each hands the
# tool a file in memory and gives it its module's bytes, so that it fetches
# nothing, and collects what it prints; without eval, which the page's
# Content-Security-Policy forbids.
# web/report.js runs the tool on many tables in one instance, each run
# starting as a fresh process: its runtime stays when main returns (the tool
# flushes its output itself), and its memory, small and fixed, is restored
# before each run, with the stack pointer.
set(module_options -Oz -sMALLOC=emmalloc -sMODULARIZE=1 -sEXPORT_NAME=createDumpResources -sEXIT_RUNTIME=0
    -sTOTAL_STACK=65536 -sINITIAL_MEMORY=262144 -sALLOW_MEMORY_GROWTH=0
    -sDYNAMIC_EXECUTION=0 -sINVOKE_RUN=0 "-sEXPORTED_RUNTIME_METHODS=[FS,callMain,stackSave,stackRestore]")
add_executable(dump_resources_web sw/tools/conv/dump_resources.cpp)
target_compile_options(dump_resources_web PRIVATE ${DUMP_RESOURCES_WARNINGS} -Oz)
target_link_options(dump_resources_web PRIVATE ${module_options} -sENVIRONMENT=web)
# The extension's, for node inside the editor's extension host, whose
# process is not the tool's: the tool's exit and its errors stay in its
# instance (the extension gives it a quit of its own), and it installs no
# handler of the host's uncaught exceptions.
add_executable(dump_resources_vscode sw/tools/conv/dump_resources.cpp)
target_compile_options(dump_resources_vscode PRIVATE ${DUMP_RESOURCES_WARNINGS} -Oz)
target_link_options(dump_resources_vscode PRIVATE ${module_options} -sENVIRONMENT=node
                    -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0)

find_program(NODE_JS node REQUIRED)
set(page ${PROJECT_BINARY_DIR}/dump_resources-${PROJECT_VERSION}.html)
add_custom_command(OUTPUT ${page}
  COMMAND ${NODE_JS} ${PROJECT_SOURCE_DIR}/web/build-page.js ${PROJECT_SOURCE_DIR}/web/page.html.in
          $<TARGET_FILE:dump_resources_web> $<TARGET_FILE_DIR:dump_resources_web>/dump_resources_web.wasm
          ${PROJECT_VERSION} ${page}
  DEPENDS dump_resources_web ${PROJECT_SOURCE_DIR}/web/build-page.js ${PROJECT_SOURCE_DIR}/web/page.html.in
          ${PROJECT_SOURCE_DIR}/web/report.js ${PROJECT_SOURCE_DIR}/web/draw.js ${PROJECT_SOURCE_DIR}/web/page.js
  VERBATIM)
add_custom_target(page ALL DEPENDS ${page})

# The VS Code extension, dump-resources-VERSION.vsix: vscode/ with the
# module, packed by @vscode/vsce. It needs the node and vsce that
# scripts/npm-tools installs, given as DUMP_RESOURCES_NPM_TOOLS.
set(DUMP_RESOURCES_NPM_TOOLS "" CACHE PATH "Where scripts/npm-tools installed node and vsce, for the VS Code extension")
if(DUMP_RESOURCES_NPM_TOOLS)
  set(vsix ${PROJECT_BINARY_DIR}/dump-resources-${PROJECT_VERSION}.vsix)
  file(GLOB extension_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/vscode/*.* ${PROJECT_SOURCE_DIR}/vscode/media/*)
  add_custom_command(OUTPUT ${vsix}
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C ${DUMP_RESOURCES_NPM_TOOLS}/bin/node
            ${PROJECT_SOURCE_DIR}/vscode/build-vsix.js ${DUMP_RESOURCES_NPM_TOOLS} ${PROJECT_SOURCE_DIR}
            $<TARGET_FILE:dump_resources_vscode> $<TARGET_FILE_DIR:dump_resources_vscode>/dump_resources_vscode.wasm
            ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/vsix-stage ${vsix}
    DEPENDS dump_resources_vscode ${extension_files} ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/web/report.js
            ${PROJECT_SOURCE_DIR}/web/draw.js
    VERBATIM)
  add_custom_target(vsix DEPENDS ${vsix})
endif()
