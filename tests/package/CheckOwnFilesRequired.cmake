# Configures a copy of the project once whole and then once without each of
# some of its own CMake files: the whole copy configures, and every copy with
# a file missing fails, naming that file, instead of configuring without the
# part the file defines.
# Usage: cmake -DSOURCE=<project> -DWORK=<scratch folder> -DCACHE=<dependency cache> -P CheckOwnFilesRequired.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK}/source REGEX "^${SOURCE}/(build[^/]*|\\.git)$" EXCLUDE)

function(configure result_var output_var)
  file(REMOVE_RECURSE ${WORK}/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G Ninja -DTIDEWELL_CACHE=${CACHE}
    -DTIDEWELL_TESTS=ON -DTIDEWELL_BENCH=ON RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

configure(result out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the whole copy does not configure (${result}):\n${out}")
endif()

set(wrong)
foreach(file tests/engine.cmake tests/synthgui.cmake synthcell/CMakeLists.txt engine/CMakeLists.txt
    tools/scan/CMakeLists.txt bench/synthcell.cmake)
  file(RENAME ${WORK}/source/${file} ${WORK}/source/${file}.away)
  configure(result out)
  file(RENAME ${WORK}/source/${file}.away ${WORK}/source/${file})
  get_filename_component(folder ${file} DIRECTORY)
  if(result EQUAL 0 OR NOT out MATCHES "CMake Error" OR NOT out MATCHES "${folder}")
    list(APPEND wrong "without ${file}: rc ${result}")
  endif()
endforeach()
if(wrong)
  string(REPLACE ";" "\n  " wrong "${wrong}")
  message(FATAL_ERROR "a file of ours went missing without a configure error:\n  ${wrong}")
endif()
