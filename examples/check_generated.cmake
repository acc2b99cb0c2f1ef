# Writes the example file and the seed files again and fails unless they are byte for byte
# the committed ones (and no committed seed is missing from what the generator writes).
#   cmake [-DEMULATOR=...] -DGENERATOR=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_generated.cmake
# EMULATOR, a list, is what runs the generator of a cross build (empty for a native one).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/seeds")
execute_process(COMMAND ${EMULATOR} "${GENERATOR}" "${WORK_DIR}/demo.fff" "${WORK_DIR}/seeds" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${rc}")
endif()

set(pairs "${WORK_DIR}/demo.fff=${SOURCE_DIR}/examples/demo.fff")
file(GLOB written RELATIVE "${WORK_DIR}/seeds" "${WORK_DIR}/seeds/*")
file(GLOB committed RELATIVE "${SOURCE_DIR}/fuzz/seeds" "${SOURCE_DIR}/fuzz/seeds/*.fff")
list(SORT written)
list(SORT committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "seed files differ: written [${written}], committed [${committed}]")
endif()
foreach(name IN LISTS written)
  list(APPEND pairs "${WORK_DIR}/seeds/${name}=${SOURCE_DIR}/fuzz/seeds/${name}")
endforeach()

foreach(pair IN LISTS pairs)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 new)
  list(GET pair 1 old)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${new}" "${old}" RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${old} is not what the generator writes; run make_examples again")
  endif()
endforeach()
