# velmidor_json_reader: RapidJSON's reader (Debian package rapidjson-dev), header-only, with
# which the program reads the documents that --build turns back into files. Its headers are
# copied into the build folder, so that a cross compiler finds them, and nothing else of the
# build machine's /usr/include.
if(NOT TARGET velmidor_json_reader)
  find_path(VELMIDOR_JSON_READER_DIR rapidjson/reader.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMIDOR_JSON_READER_DIR)
    message(FATAL_ERROR "The program needs RapidJSON's JSON reader, which is not installed: install the Debian "
                        "package rapidjson-dev (tools/deps build installs what the build needs).")
  endif()
  file(COPY "${VELMIDOR_JSON_READER_DIR}/rapidjson" DESTINATION "${CMAKE_BINARY_DIR}/json-reader")
  add_library(velmidor_json_reader INTERFACE)
  target_include_directories(velmidor_json_reader SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/json-reader")
endif()

# A build with clang's sanitizers leaves one known fault of RapidJSON's own out of one check.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
  target_compile_options(velmidor_json_reader INTERFACE "-fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/rapidjson-ubsan.ignore")
endif()
