# Tests of the instrument host: unit tests in one process, then the real
# synthcell program driven through the engine-side client, then real VST3
# instruments in process. Plug-ins come from TIDEWELL_PLUGIN_DIR; tests whose
# bundle is missing are skipped with a message.

add_executable(SynthcellUnitTests
  unit/Base64Test.cpp
  unit/Vst3SerializedStateTest.cpp
  unit/InstrumentExchangeBlockTest.cpp
  unit/SynthStartupSettingsTest.cpp
  unit/ParameterTitleSearchTest.cpp
  unit/SynthPresetExchangeTest.cpp)
target_link_libraries(SynthcellUnitTests PRIVATE synthcell_host tidewell_common tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(SynthcellUnitTests)
