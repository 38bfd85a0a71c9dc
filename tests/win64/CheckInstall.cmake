# Installs the Windows build into a scratch prefix and checks that it holds
# what the Linux build installs: the programs, the tools, the client libraries
# with their CMake package and pkg-config file, and the client headers.
# Usage: cmake -DBUILD=<build folder> -DWORK=<scratch folder> -P CheckInstall.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}")
endif()

set(missing)
foreach(program rackrunner synthcell fxrender synthrender tidewell-scan)
  if(NOT EXISTS ${WORK}/bin/${program}.exe)
    list(APPEND missing bin/${program}.exe)
  endif()
endforeach()
foreach(library fx_client synth_client hosts_c child_supervisor common platform)
  if(NOT EXISTS ${WORK}/lib/libtidewell_${library}.a)
    list(APPEND missing lib/libtidewell_${library}.a)
  endif()
endforeach()
foreach(file lib/cmake/TidewellHosts/TidewellHostsConfig.cmake lib/cmake/TidewellHosts/TidewellHostsTargets.cmake
    lib/pkgconfig/tidewell-hosts.pc)
  if(NOT EXISTS ${WORK}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
# The C interface's header and the C++ clients' beside it, wherever below
# include/tidewell they are installed.
file(GLOB_RECURSE headers RELATIVE ${WORK}/include/tidewell ${WORK}/include/tidewell/*.h)
set(c_header ${headers})
list(FILTER c_header INCLUDE REGEX "(^|/)tidewell_hosts\\.h$")
list(LENGTH headers header_count)
if(NOT c_header OR header_count LESS 2)
  list(APPEND missing "the client headers below include/tidewell (found: ${headers})")
endif()
# The pkg-config file names the Windows system libraries, not the Linux ones.
if(EXISTS ${WORK}/lib/pkgconfig/tidewell-hosts.pc)
  file(STRINGS ${WORK}/lib/pkgconfig/tidewell-hosts.pc libs REGEX "^Libs:")
  if(NOT libs MATCHES " -lwinmm( |$)" OR libs MATCHES " -l(rt|dl)( |$)")
    list(APPEND missing "the Windows system libraries in the pkg-config file (${libs})")
  endif()
endif()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "the Windows install lacks:\n  ${missing}")
endif()
message(STATUS "installed into ${WORK}")
