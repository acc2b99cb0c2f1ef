# The core as cmake --install installs it, used as a program of its own would: its header and
# archive found through its pkg-config file alone, in a prefix of a fresh folder.
#   cmake -DBUILD=... -DSOURCE=... -DWORK=... -DLIBDIR=... -DCXX=... -DCXXFLAGS=... -P check_installed_core.cmake
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/prefix" OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
# The installed copy, moved: the pkg-config file finds what it names from where it stands.
file(RENAME "${WORK}/prefix" "${WORK}/moved")
set(ENV{PKG_CONFIG_PATH} "${WORK}/moved/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs velmidor OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "pkg-config does not find velmidor")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXXFLAGS}")
execute_process(COMMAND "${CXX}" ${extra} "${SOURCE}/tests/installed/program.cpp" -o "${WORK}/program" ${flags}
                RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "the program does not build against the installed core: ${errors}")
endif()
execute_process(COMMAND "${WORK}/program" examples/demo.fff WORKING_DIRECTORY "${SOURCE}" OUTPUT_VARIABLE told RESULT_VARIABLE failed)
file(READ "${SOURCE}/examples/demo.txt" dump)
if(failed OR NOT told STREQUAL "${dump}status 0, 5 findings, the first at 139\n")
  message(FATAL_ERROR "the program built against the installed core told:\n${told}")
endif()
file(REMOVE_RECURSE "${WORK}")
