# Writes the expected dump of every committed input again: examples/demo.txt, and beside each
# kept input NAME.fff in fuzz/seeds and fuzz/regressions, NAME.txt (standard output),
# NAME.status (the exit status) and NAME.json (its document, which also seeds the builder's
# fuzzer). Each is dumped from its own folder under its bare name, so the "Dump of file" line
# and the document's path are the same on every machine. Read the diff before committing it.
#   cmake [-DEMULATOR=...] -DVELMIDOR=... -DSOURCE_DIR=... -P write_dumps.cmake
function(dump_one dir name output)
  execute_process(COMMAND ${EMULATOR} "${VELMIDOR}" ${ARGN} "${name}" WORKING_DIRECTORY "${dir}"
                  OUTPUT_FILE "${output}" ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "${dir}/${name} printed on standard error: ${err}")
  endif()
  set(status "${status}" PARENT_SCOPE)
endfunction()

dump_one("${SOURCE_DIR}" examples/demo.fff "${SOURCE_DIR}/examples/demo.txt")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "examples/demo.fff dumps with status ${status}")
endif()

foreach(folder fuzz/seeds fuzz/regressions)
  file(GLOB inputs RELATIVE "${SOURCE_DIR}/${folder}" "${SOURCE_DIR}/${folder}/*.fff")
  foreach(name IN LISTS inputs)
    get_filename_component(stem "${name}" NAME_WLE)
    dump_one("${SOURCE_DIR}/${folder}" "${name}" "${SOURCE_DIR}/${folder}/${stem}.txt")
    file(WRITE "${SOURCE_DIR}/${folder}/${stem}.status" "${status}\n")
    dump_one("${SOURCE_DIR}/${folder}" "${name}" "${SOURCE_DIR}/${folder}/${stem}.json" --json)
  endforeach()
endforeach()
