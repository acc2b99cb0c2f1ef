# node PROGRAM examples/demo.fff, from the source folder, prints examples/demo.txt byte for byte.
execute_process(COMMAND node ${PROGRAM} examples/demo.fff WORKING_DIRECTORY ${SOURCE}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
file(READ ${SOURCE}/examples/demo.txt expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "node ${PROGRAM} examples/demo.fff ended with ${status}")
endif()
if(NOT dump STREQUAL expected)
  message(FATAL_ERROR "the dump under node differs from examples/demo.txt:\n${dump}")
endif()
