# Builds the client-only configuration by the README's commands with an empty
# dependency cache (so neither JUCE nor the SDK can be used), installs it into
# a prefix, then builds and runs outside consumers, one in C++ and one in C
# alone, against the installed CMake package and, separately, against the
# pkg-config file the way the README says, with no X11 to be found.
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

# The README's three commands, with the scratch folders for its build folder
# and prefix; the configure line also gets the empty cache and the launcher.
file(STRINGS ${SOURCE}/README.md readme)
set(commands)
foreach(line IN LISTS readme)
  if(line MATCHES "^    cmake .*build-client")
    string(STRIP "${line}" line)
    string(REPLACE "-S . " "-S ${SOURCE} " line "${line}")
    string(REPLACE "build-client" "${WORK}/build" line "${line}")
    string(REPLACE "/opt/tidewell" "${WORK}/prefix" line "${line}")
    list(APPEND commands "${line}")
  endif()
endforeach()
list(LENGTH commands count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "the README's client-only build is not three cmake commands: ${commands}")
endif()
foreach(command IN LISTS commands)
  separate_arguments(command UNIX_COMMAND "${command}")
  list(GET command 1 step)
  if(step STREQUAL "-S")
    list(APPEND command -DTIDEWELL_CACHE=${WORK}/empty-cache ${launcher})
  endif()
  list(TRANSFORM command REPLACE "^cmake$" "${CMAKE_COMMAND}")
  run(${command})
endforeach()
file(STRINGS ${WORK}/build/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "=(Release|RelWithDebInfo|MinSizeRel)$")
  message(FATAL_ERROR "the README's client-only build is not optimised: ${build_type}")
endif()

# The installed interface is one folder, include/tidewell, in the namespace
# tidewell alone: each header compiles on its own with nothing but the
# prefix's include folder and includes no other header of the project.
file(GLOB_RECURSE installed_headers RELATIVE ${WORK}/prefix/include ${WORK}/prefix/include/*)
find_program(CXX NAMES c++ g++ clang++ REQUIRED)
foreach(header IN LISTS installed_headers)
  if(NOT header MATCHES "^tidewell/[A-Za-z0-9_]+\\.h$")
    message(FATAL_ERROR "installed outside include/tidewell: ${header}")
  endif()
  file(STRINGS ${WORK}/prefix/include/${header} lines REGEX "^(#include \"|namespace )")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(#include \"tidewell/|namespace tidewell )")
      message(FATAL_ERROR "${header} reaches beyond the interface: ${line}")
    endif()
  endforeach()
  if(header MATCHES "\\.h$" AND NOT header STREQUAL "tidewell/tidewell_hosts.h")
    get_filename_component(name ${header} NAME_WE)
    file(WRITE ${WORK}/headers/${name}.cpp "#include <${header}>\n")
    run(${CXX} -std=c++20 -fsyntax-only -Wall -Werror -I${WORK}/prefix/include ${WORK}/headers/${name}.cpp)
  endif()
endforeach()
list(LENGTH installed_headers header_count)
if(header_count LESS 10)
  message(FATAL_ERROR "only ${header_count} headers installed: ${installed_headers}")
endif()

# An engine machine without the X11 development files: CMake finds no X11,
# pkg-config knows no other package than ours.
foreach(consumer engine:consumer engine-c:consumer-c)
  string(REPLACE ":" ";" consumer "${consumer}")
  list(GET consumer 0 program)
  list(GET consumer 1 folder)
  run(${CMAKE_COMMAND} -S ${SOURCE}/tests/package/${folder} -B ${WORK}/${folder} -G Ninja
    -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON)
  run(${CMAKE_COMMAND} --build ${WORK}/${folder})
  run(${WORK}/${folder}/${program})
endforeach()

# The README's pkg-config commands, on copies of the consumers' sources.
file(GLOB pc_dirs ${WORK}/prefix/lib*/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
file(COPY ${SOURCE}/tests/package/consumer/main.cpp ${SOURCE}/tests/package/consumer-c/main.c
  DESTINATION ${WORK}/pkg-config)
set(linked 0)
foreach(line IN LISTS readme)
  if(line MATCHES "^    (c\\+\\+|cc) .*pkg-config .* -o ([a-z-]+)$")
    set(program ${CMAKE_MATCH_2})
    string(STRIP "${line}" line)
    execute_process(COMMAND sh -c "${line}" WORKING_DIRECTORY ${WORK}/pkg-config RESULT_VARIABLE result
      OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "the README's ${line} failed (${result}):\n${out}")
    endif()
    run(${WORK}/pkg-config/${program})
    math(EXPR linked "${linked} + 1")
  endif()
endforeach()
if(NOT linked EQUAL 2)
  message(FATAL_ERROR "the README has ${linked} pkg-config commands, not one for C++ and one for C")
endif()
file(REMOVE_RECURSE ${WORK})
