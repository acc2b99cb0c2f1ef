# velmidor_json_parser: nlohmann's JSON parser (Debian package nlohmann-json3-dev), header-only,
# with which the tests and the fuzzer read the JSON documents back. Its headers are copied into
# the build folder, so that a cross compiler finds them without being pointed at the build
# machine's /usr/include.
if(NOT TARGET velmidor_json_parser)
  find_path(VELMIDOR_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELMIDOR_JSON_INCLUDE_DIR)
    message(FATAL_ERROR "The test suite needs nlohmann's JSON parser, which is not installed: install the Debian "
                        "package nlohmann-json3-dev (apt-get install nlohmann-json3-dev), or configure with "
                        "-DVELMIDOR_BUILD_TESTS=OFF to build only the program.")
  endif()
  file(COPY "${VELMIDOR_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${CMAKE_BINARY_DIR}/json-parser")
  add_library(velmidor_json_parser INTERFACE)
  target_include_directories(velmidor_json_parser SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/json-parser")
endif()
