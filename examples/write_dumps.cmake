# Writes the expected dump of every committed input again: examples/demo.txt, and beside each
# kept input NAME.fff in fuzz/seeds and fuzz/regressions, NAME.txt (standard output),
# NAME.status (the exit status) and NAME.json (its document, which also seeds the builder's
# fuzzer). Each is dumped from its own folder under its bare name, so the "Dump of file" line
# and the document's path are the same on every machine. With CUT_DIR, the folder of the
# example's cuts (cut-NNN.fff, from make_examples), also the outputs of every cut, in the order
# of their lengths: examples/demo-cuts.txt, each cut's text dump under a line
# "== NAME: status S ==",
# examples/demo-cuts.check, the lines of one --check of them all, examples/demo-cuts.json,
# the documents of one --json of them all, examples/demo-cuts.repair, each cut's --repair
# lines under a line "== NAME: status S, N bytes written ==", and examples/demo-cuts.build, the
# lines --build tells of each cut's document, d.json, under "== NAME: status S ==". Read the diff
# before committing it.
#   cmake [-DEMULATOR=...] -DVELMIDOR=... -DSOURCE_DIR=... [-DCUT_DIR=...] -P write_dumps.cmake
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

if(DEFINED CUT_DIR)
  file(GLOB cuts RELATIVE "${CUT_DIR}" "${CUT_DIR}/cut-*.fff")
  list(SORT cuts)
  list(LENGTH cuts count)
  if(count LESS 2)
    message(FATAL_ERROR "no cuts of the example in ${CUT_DIR}")
  endif()
  set(texts "")
  foreach(name IN LISTS cuts)
    execute_process(COMMAND ${EMULATOR} "${VELMIDOR}" "${name}" WORKING_DIRECTORY "${CUT_DIR}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT err STREQUAL "")
      message(FATAL_ERROR "${name} printed on standard error: ${err}")
    endif()
    string(APPEND texts "== ${name}: status ${status} ==\n${out}")
  endforeach()
  file(WRITE "${SOURCE_DIR}/examples/demo-cuts.txt" "${texts}")
  set(repairs "")
  foreach(name IN LISTS cuts)
    execute_process(COMMAND ${EMULATOR} "${VELMIDOR}" --repair "${name}" repaired.fff WORKING_DIRECTORY "${CUT_DIR}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT out STREQUAL "")
      message(FATAL_ERROR "--repair of ${name} printed on standard output: ${out}")
    endif()
    set(written 0)
    if(EXISTS "${CUT_DIR}/repaired.fff")
      file(SIZE "${CUT_DIR}/repaired.fff" written)
      file(REMOVE "${CUT_DIR}/repaired.fff")
    endif()
    string(APPEND repairs "== ${name}: status ${status}, ${written} bytes written ==\n${err}")
  endforeach()
  file(WRITE "${SOURCE_DIR}/examples/demo-cuts.repair" "${repairs}")
  # Each cut's document, built back: the lines that tell the sizes and counts it gives that are
  # not what it holds.
  set(builds "")
  foreach(name IN LISTS cuts)
    execute_process(COMMAND ${EMULATOR} "${VELMIDOR}" --json "${name}" WORKING_DIRECTORY "${CUT_DIR}"
                    OUTPUT_FILE "${CUT_DIR}/d.json")
    execute_process(COMMAND ${EMULATOR} "${VELMIDOR}" --build d.json built.fff WORKING_DIRECTORY "${CUT_DIR}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    file(REMOVE "${CUT_DIR}/d.json" "${CUT_DIR}/built.fff")
    string(APPEND builds "== ${name}: status ${status} ==\n${err}")
  endforeach()
  file(WRITE "${SOURCE_DIR}/examples/demo-cuts.build" "${builds}")
  foreach(mode check json)
    execute_process(COMMAND ${EMULATOR} "${VELMIDOR}" --${mode} ${cuts} WORKING_DIRECTORY "${CUT_DIR}"
                    OUTPUT_FILE "${SOURCE_DIR}/examples/demo-cuts.${mode}" ERROR_VARIABLE err)
    if(NOT err STREQUAL "")
      message(FATAL_ERROR "--${mode} of the cuts printed on standard error: ${err}")
    endif()
  endforeach()
endif()
