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

# The newer calls of the C interface from C: statuses, version, the real-time
# calls, the editor commands (their windows under a private X server when
# xvfb-run is there) and the recovering clients with crashing plug-ins.
add_executable(CApiStatusTest capi/CApiStatusTest.c)
target_link_libraries(CApiStatusTest PRIVATE tidewell_hosts_c m)
set_target_properties(CApiStatusTest PROPERTIES LINKER_LANGUAGE CXX C_STANDARD 11)
target_compile_definitions(CApiStatusTest PRIVATE RACKRUNNER_PATH="$<TARGET_FILE:rackrunner>"
  SYNTHCELL_PATH="$<TARGET_FILE:synthcell>" TIDEWELL_PLUGIN_DIR="${TIDEWELL_PLUGIN_DIR}"
  PROJECT_VERSION_TEXT="${PROJECT_VERSION}"
  VST3_CRASH_PLUGIN="${TIDEWELL_VST3_TEST_PLUGIN_DIR}/vst3-crash-after-50.vst3"
  VST2_CRASH_PLUGIN="$<TARGET_FILE:vst2-crash-after-50>")
add_dependencies(CApiStatusTest rackrunner synthcell vst3-crash-after-50 vst2-crash-after-50)
find_program(TIDEWELL_XVFB_RUN xvfb-run)
if(TIDEWELL_XVFB_RUN)
  add_test(NAME CApi.StatusesRealTimeEditorsRecoveryFromC
    COMMAND ${TIDEWELL_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:CApiStatusTest>)
  set_tests_properties(CApi.StatusesRealTimeEditorsRecoveryFromC PROPERTIES ENVIRONMENT TW_TEST_EDITOR_WINDOWS=1)
else()
  add_test(NAME CApi.StatusesRealTimeEditorsRecoveryFromC COMMAND CApiStatusTest)
endif()
set_tests_properties(CApi.StatusesRealTimeEditorsRecoveryFromC PROPERTIES TIMEOUT 180)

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

# A file of ours that is missing stops the configure.
add_test(NAME Build.AMissingFileOfOursStopsTheConfigure
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/missing-file-check
  -DCACHE=${TIDEWELL_CACHE} -P ${CMAKE_CURRENT_SOURCE_DIR}/package/CheckOwnFilesRequired.cmake)
set_tests_properties(Build.AMissingFileOfOursStopsTheConfigure PROPERTIES TIMEOUT 300)
