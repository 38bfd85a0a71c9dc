# Builds the client-only configuration with an empty dependency cache (so
# neither JUCE nor the SDK can be used), installs it into a prefix, then builds
# and runs an outside consumer against the installed CMake package and,
# separately, against the pkg-config file.
# Usage: cmake -DSOURCE=<project> -DWORK=<scratch folder> -P CheckInstall.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty-cache)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}")
  endif()
endfunction()

set(launcher)
find_program(CCACHE ccache)
if(CCACHE)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE} -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE})
endif()

run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWELL_CLIENT_ONLY=ON
  -DTIDEWELL_CACHE=${WORK}/empty-cache -DCMAKE_INSTALL_PREFIX=${WORK}/prefix ${launcher})
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${CMAKE_COMMAND} --install ${WORK}/build)

run(${CMAKE_COMMAND} -S ${SOURCE}/tests/package/consumer -B ${WORK}/consumer -G Ninja
  -DCMAKE_PREFIX_PATH=${WORK}/prefix)
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${WORK}/consumer/consumer)

file(GLOB pc_dirs ${WORK}/prefix/lib*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pc_dirs}")
execute_process(COMMAND pkg-config --cflags --libs tidewell-hosts OUTPUT_VARIABLE flags RESULT_VARIABLE result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know tidewell-hosts")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ -std=c++20 ${SOURCE}/tests/package/consumer/main.cpp ${flags} -o ${WORK}/consumer-pc)
run(${WORK}/consumer-pc)
file(REMOVE_RECURSE ${WORK})
