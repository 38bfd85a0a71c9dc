# Tests of the instrument host: unit tests in one process, then the real
# synthcell program driven through the engine-side client, then real VST3
# instruments in process. Plug-ins come from TIDEWELL_PLUGIN_DIR; tests whose
# bundle is missing are skipped with a message.

add_executable(SynthcellUnitTests
  unit/Base64Test.cpp
  unit/TransportRecordTest.cpp
  unit/Vst3SerializedStateTest.cpp
  unit/InstrumentExchangeBlockTest.cpp
  unit/HeldNotesTest.cpp
  unit/SynthStartupSettingsTest.cpp
  unit/ParameterTitleSearchTest.cpp
  unit/SynthPresetExchangeTest.cpp
  unit/PublishedStateReaderTest.cpp)
target_link_libraries(SynthcellUnitTests PRIVATE synthcell_host tidewell_synth_client tidewell_common
  tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(SynthcellUnitTests)

# The real synthcell program, driven through the engine-side client; the host
# window test starts a private X server (Xvfb) and skips without one.
add_executable(SynthcellProcessTests
  integration/SynthTestFixture.cpp
  integration/SynthCommandLineTest.cpp
  integration/SynthExchangeTest.cpp
  integration/SynthWokenHandOverTest.cpp
  integration/SynthPresetTest.cpp
  integration/SynthShutdownTest.cpp
  integration/SynthHostcheckerTest.cpp
  integration/SynthClientTest.cpp
  integration/SynthTestDisplay.cpp
  integration/SynthWindowTest.cpp)
target_include_directories(SynthcellProcessTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/integration)
target_compile_definitions(SynthcellProcessTests PRIVATE TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>")
# The private X server is started the way the other tests start theirs
# (tidewell_vst2_fixtures holds XvfbSession).
target_link_libraries(SynthcellProcessTests PRIVATE tidewell_synth_client tidewell_common tidewell_test_fixtures
  tidewell_vst2_fixtures GTest::gtest_main)
add_dependencies(SynthcellProcessTests synthcell)
gtest_discover_tests(SynthcellProcessTests PROPERTIES TIMEOUT 120)

# Vst3Instrument in process with the SDK's sample plug-ins.
add_executable(SynthcellPluginTests plugins/SynthVst3InstrumentTest.cpp)
target_link_libraries(SynthcellPluginTests PRIVATE synthcell_vst3 tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(SynthcellPluginTests PROPERTIES TIMEOUT 120)

# The synthrender tool as a program; it needs JUCE, so it is built only with the tools.
if(TARGET synthrender)
  add_executable(SynthRenderToolTests integration/SynthTestFixture.cpp integration/SynthRenderToolTest.cpp)
  target_include_directories(SynthRenderToolTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/integration)
  target_compile_definitions(SynthRenderToolTests PRIVATE TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>"
    TIDEWELL_SYNTHRENDER_PATH="$<TARGET_FILE:synthrender>"
    TIDEWELL_DEMO_PHRASE="${PROJECT_SOURCE_DIR}/tools/synthrender/demo-phrase.mid"
    TIDEWELL_VST2_TEST_PLUGIN_DIR="${TIDEWELL_VST2_TEST_PLUGIN_DIR}")
  target_link_libraries(SynthRenderToolTests PRIVATE tidewell_synth_client tidewell_tool_fixtures GTest::gtest_main)
  add_dependencies(SynthRenderToolTests synthcell synthrender vst2-crash-after-50 vst2-hang-after-50)
  gtest_discover_tests(SynthRenderToolTests PROPERTIES TIMEOUT 180)
endif()
