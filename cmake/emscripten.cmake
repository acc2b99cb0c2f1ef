# The page's build: Debian's emscripten (package emscripten), whose own toolchain file this
# takes in. Its compiler runs node for the JavaScript it writes, with node modules that Debian
# installs under /usr/share/nodejs and /usr/lib/nodejs, where Debian's node looks for them; a
# node of another build does not, so every compile and link is given them by NODE_PATH.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(VELMIDOR_NODE_PATH "/usr/share/nodejs:/usr/lib/nodejs")
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env "NODE_PATH=${VELMIDOR_NODE_PATH}")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env "NODE_PATH=${VELMIDOR_NODE_PATH}")
# Link-time optimisation: the walk, its tellers and the output buffer are inlined into each other
# across their files, as in the native program, which makes the module's dump about twice as fast.
set(CMAKE_CXX_FLAGS_INIT "-flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto")
