# The installed client package, used from outside the project.
add_test(NAME Package.ClientOnlyInstallServesAnOutsideConsumer
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package-check
  -P ${CMAKE_CURRENT_SOURCE_DIR}/package/CheckInstall.cmake)
set_tests_properties(Package.ClientOnlyInstallServesAnOutsideConsumer PROPERTIES TIMEOUT 600)

# The C interface, from a C program, against the real programs.
add_executable(CApiTest capi/CApiTest.c)
target_link_libraries(CApiTest PRIVATE tidewell_hosts_c)
set_target_properties(CApiTest PROPERTIES LINKER_LANGUAGE CXX C_STANDARD 11)
target_compile_definitions(CApiTest PRIVATE RACKRUNNER_PATH="$<TARGET_FILE:rackrunner>"
  SYNTHCELL_PATH="$<TARGET_FILE:synthcell>" TIDEWELL_PLUGIN_DIR="${TIDEWELL_PLUGIN_DIR}")
target_link_libraries(CApiTest PRIVATE m)
add_dependencies(CApiTest rackrunner synthcell)
add_test(NAME CApi.BridgeAndSynthFromC COMMAND CApiTest)
set_tests_properties(CApi.BridgeAndSynthFromC PROPERTIES TIMEOUT 120)

# The C interface's audio-path calls allocate nothing (a counting operator new).
add_executable(CApiAllocationTests capi/CApiAllocationTest.cpp)
target_link_libraries(CApiAllocationTests PRIVATE tidewell_hosts_c GTest::gtest_main)
target_compile_definitions(CApiAllocationTests PRIVATE RACKRUNNER_PATH="$<TARGET_FILE:rackrunner>"
  SYNTHCELL_PATH="$<TARGET_FILE:synthcell>" TIDEWELL_PLUGIN_DIR="${TIDEWELL_PLUGIN_DIR}"
  TEMP_FOLDER="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(CApiAllocationTests rackrunner synthcell)
gtest_discover_tests(CApiAllocationTests PROPERTIES TIMEOUT 120)

# Every program names itself and the project's version.
foreach(_program rackrunner synthcell fxrender synthrender tidewell-scan)
  if(TARGET ${_program})
    add_test(NAME Version.${_program} COMMAND ${_program} --version)
    set_tests_properties(Version.${_program} PROPERTIES PASS_REGULAR_EXPRESSION "^${_program} ${PROJECT_VERSION}\n$")
  endif()
endforeach()
