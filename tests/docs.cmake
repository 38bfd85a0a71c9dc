# The README's examples. Its code samples are the programs of docs/examples,
# built here and run against the real programs; ReadmeTests checks that the
# README shows them verbatim, and runs its tool and screenshot commands from a
# stand-in of the repository root whose build folder is this one.
set(_examples ${PROJECT_SOURCE_DIR}/docs/examples)
set(_examples_tmp ${CMAKE_CURRENT_BINARY_DIR}/examples-tmp)
file(MAKE_DIRECTORY ${_examples_tmp})
set(_zam_maximizer /usr/lib/vst3/ZaMaximX2.vst3)

foreach(_example fx_bridge fx_callback recovering_chain)
  add_executable(example_${_example} ${_examples}/${_example}.cpp)
  target_link_libraries(example_${_example} PRIVATE tidewell_fx_client)
  add_test(NAME Readme.Example.${_example} COMMAND example_${_example} $<TARGET_FILE:rackrunner> ${_zam_maximizer})
endforeach()
add_executable(example_synth_client ${_examples}/synth_client.cpp)
target_link_libraries(example_synth_client PRIVATE tidewell_synth_client)
add_test(NAME Readme.Example.synth_client COMMAND example_synth_client $<TARGET_FILE:synthcell>
  /usr/lib/vst/amsynth_vst.so)
# Linked as C: the C++ runtime comes with the libraries.
add_executable(example_c_interface ${_examples}/c_interface.c)
target_link_libraries(example_c_interface PRIVATE tidewell_hosts_c)
add_test(NAME Readme.Example.c_interface COMMAND example_c_interface $<TARGET_FILE:rackrunner> ${_zam_maximizer}
  ${_examples_tmp}/fx1-c.json)
add_executable(example_c_realtime ${_examples}/c_realtime.c)
target_link_libraries(example_c_realtime PRIVATE tidewell_hosts_c)
add_test(NAME Readme.Example.c_realtime COMMAND example_c_realtime $<TARGET_FILE:rackrunner> ${_zam_maximizer}
  ${_examples_tmp}/fx3-c.json)
set_tests_properties(Readme.Example.fx_bridge Readme.Example.fx_callback Readme.Example.recovering_chain
  Readme.Example.synth_client Readme.Example.c_interface Readme.Example.c_realtime
  PROPERTIES ENVIRONMENT TMPDIR=${_examples_tmp} TIMEOUT 120)

add_executable(ReadmeTests integration/ReadmeTest.cpp)
target_compile_definitions(ReadmeTests PRIVATE TIDEWELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TIDEWELL_BUILD_DIR="${PROJECT_BINARY_DIR}" TIDEWELL_CACHE_DIR="${TIDEWELL_CACHE}")
target_link_libraries(ReadmeTests PRIVATE tidewell_tool_fixtures GTest::gtest_main)
gtest_discover_tests(ReadmeTests PROPERTIES TIMEOUT 600)
