# Tests of the engine-side client library.
add_executable(FxJobFileTest unit/FxJobFileTest.cpp)
# The job is read back with rackrunner's own reader, the file's real consumer.
target_link_libraries(FxJobFileTest PRIVATE tidewell_fx_client rackrunner_core GTest::gtest_main)
gtest_discover_tests(FxJobFileTest)

add_executable(RelaunchBudgetTest unit/RelaunchBudgetTest.cpp)
target_link_libraries(RelaunchBudgetTest PRIVATE tidewell_child_supervisor GTest::gtest_main)
gtest_discover_tests(RelaunchBudgetTest)

# The effect client on its own, with no bridge.
add_executable(FxBridgeClientTest unit/FxBridgeClientTest.cpp fixtures/FxQuickSettings.cpp)
target_include_directories(FxBridgeClientTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(FxBridgeClientTest PRIVATE tidewell_fx_client GTest::gtest_main)
gtest_discover_tests(FxBridgeClientTest)

# The effect client against a stand-in bridge on a thread, and with child
# programs (shell scripts) that behave like a broken rackrunner.
add_executable(FxBridgeClientIntegrationTests integration/FxBridgeClientExchangeTest.cpp
  integration/FxBridgeClientChildTest.cpp integration/ChildWaitTest.cpp fixtures/FakeBridge.cpp
  fixtures/FxQuickSettings.cpp)
target_link_libraries(FxBridgeClientIntegrationTests PRIVATE tidewell_fx_client tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(FxBridgeClientIntegrationTests PROPERTIES TIMEOUT 120)

# Command-line tools run as programs: a helper that starts one and looks at
# what it leaves behind.
add_library(tidewell_tool_fixtures STATIC fixtures/ToolRun.cpp)
if(NOT WIN32)
  target_sources(tidewell_tool_fixtures PRIVATE fixtures/FullDisk.cpp)
endif()
target_include_directories(tidewell_tool_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(tidewell_tool_fixtures PUBLIC tidewell_platform_host tidewell_test_fixtures)

if(TARGET fxrender)
  add_executable(FxRenderToolTests integration/FxRenderToolTest.cpp)
  target_compile_definitions(FxRenderToolTests PRIVATE TIDEWELL_FXRENDER_PATH="$<TARGET_FILE:fxrender>"
    TIDEWELL_RACKRUNNER_PATH="$<TARGET_FILE:rackrunner>" TIDEWELL_VST3_TEST_PLUGIN_DIR="${TIDEWELL_VST3_TEST_PLUGIN_DIR}")
  target_link_libraries(FxRenderToolTests PRIVATE tidewell_tool_fixtures tidewell_common GTest::gtest_main)
  get_property(_vst3_test_plugins GLOBAL PROPERTY TIDEWELL_VST3_TEST_PLUGINS)
  add_dependencies(FxRenderToolTests fxrender rackrunner ${_vst3_test_plugins})
  gtest_discover_tests(FxRenderToolTests PROPERTIES TIMEOUT 300)
endif()

# Plug-in discovery, on real plug-ins and on ones that crash or hang when loaded.
if(TARGET tidewell-scan)
  add_library(tidewell-hang-on-load MODULE fixtures/HangOnLoad.cpp)
  set_target_properties(tidewell-hang-on-load PROPERTIES PREFIX "")
  add_executable(ScanToolTests integration/ScanToolTest.cpp)
  target_compile_definitions(ScanToolTests PRIVATE TIDEWELL_SCAN_PATH="$<TARGET_FILE:tidewell-scan>"
    TIDEWELL_PLUGIN_DIR="${TIDEWELL_PLUGIN_DIR}" TIDEWELL_VST2_TEST_PLUGIN_DIR="${TIDEWELL_VST2_TEST_PLUGIN_DIR}"
    TIDEWELL_HANG_LIBRARY="$<TARGET_FILE:tidewell-hang-on-load>")
  target_link_libraries(ScanToolTests PRIVATE tidewell_tool_fixtures GTest::gtest_main)
  add_dependencies(ScanToolTests tidewell-scan tidewell-hang-on-load vst2-fault-open)
  gtest_discover_tests(ScanToolTests PROPERTIES TIMEOUT 600)
endif()

# Both ends' woken hand-overs, each channel of both blocks.
add_executable(WakeChannelTests integration/WakeChannelTest.cpp)
target_link_libraries(WakeChannelTests PRIVATE tidewell_common tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(WakeChannelTests PROPERTIES TIMEOUT 120)

# Every program and tool with plug-ins and files in folders named in the
# user's language and under long paths, and what each says of a plug-in
# that does not load.
if(TARGET fxrender AND TARGET synthrender AND TARGET tidewell-scan)
  add_executable(PluginPathsTests integration/PluginPathsTest.cpp integration/SynthTestFixture.cpp)
  target_include_directories(PluginPathsTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/integration)
  target_compile_definitions(PluginPathsTests PRIVATE TIDEWELL_FXRENDER_PATH="$<TARGET_FILE:fxrender>"
    TIDEWELL_SYNTHRENDER_PATH="$<TARGET_FILE:synthrender>" TIDEWELL_SCAN_PATH="$<TARGET_FILE:tidewell-scan>"
    TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>"
    TIDEWELL_VST3_TEST_PLUGIN_DIR="${TIDEWELL_VST3_TEST_PLUGIN_DIR}"
    TIDEWELL_VST2_TEST_PLUGIN_DIR="${TIDEWELL_VST2_TEST_PLUGIN_DIR}")
  target_link_libraries(PluginPathsTests PRIVATE tidewell_bridge_fixture tidewell_synth_client tidewell_tool_fixtures
    GTest::gtest_main)
  add_dependencies(PluginPathsTests fxrender synthrender tidewell-scan synthcell vst2-needs-absent vst3-needs-absent)
  gtest_discover_tests(PluginPathsTests PROPERTIES TIMEOUT 300)
endif()

# The transport the render tools give with each block, from the command line
# and from a MIDI file's tempo map.
if(TARGET synthrender)
  add_executable(RenderTransportTests unit/RenderTransportTest.cpp ${PROJECT_SOURCE_DIR}/tools/synthrender/MidiTimeline.cpp
    ${PROJECT_SOURCE_DIR}/tools/synthrender/TickClock.cpp)
  target_link_libraries(RenderTransportTests PRIVATE tidewell_tool_common tidewell_test_fixtures GTest::gtest_main)
  gtest_discover_tests(RenderTransportTests)
endif()
