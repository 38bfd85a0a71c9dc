# Unit tests of the effect bridge: one process, no plug-ins, no sleeps.
add_executable(RackrunnerUnitTests
  unit/CommandLineTest.cpp
  unit/PfxBufTest.cpp
  unit/JobReaderTest.cpp
  unit/DescCacheTest.cpp
  unit/ControlCommandsTest.cpp
  unit/FxExchangeBlockTest.cpp
  unit/ArrivalForecastTest.cpp)
target_link_libraries(RackrunnerUnitTests PRIVATE rackrunner_core tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(RackrunnerUnitTests)

# The log prefix's time stamp of a line finished later, on the clock.
add_executable(PfxBufStampTests integration/PfxBufStampTest.cpp)
target_link_libraries(PfxBufStampTests PRIVATE rackrunner_core GTest::gtest_main)
gtest_discover_tests(PfxBufStampTests PROPERTIES TIMEOUT 60)

# The real rackrunner process driven through the engine-side client.
add_library(tidewell_bridge_fixture STATIC fixtures/BridgeRun.cpp)
target_link_libraries(tidewell_bridge_fixture PUBLIC tidewell_fx_client tidewell_test_fixtures GTest::gtest)
target_compile_definitions(tidewell_bridge_fixture PUBLIC RACKRUNNER_PATH="$<TARGET_FILE:rackrunner>")
add_dependencies(tidewell_bridge_fixture rackrunner)

add_executable(BridgeIntegrationTests integration/BridgeTest.cpp integration/WokenHandOverTest.cpp)
target_link_libraries(BridgeIntegrationTests PRIVATE tidewell_bridge_fixture GTest::gtest_main)
gtest_discover_tests(BridgeIntegrationTests PROPERTIES TIMEOUT 120)

# The real rackrunner process against an engine that breaks the block's rules.
add_executable(BridgeProtocolTests integration/BridgeProtocolTest.cpp)
target_link_libraries(BridgeProtocolTests PRIVATE tidewell_bridge_fixture tidewell_platform_host GTest::gtest_main)
gtest_discover_tests(BridgeProtocolTests PROPERTIES TIMEOUT 120)

# Real third-party and SDK sample plug-ins through the bridge.
add_executable(BridgePluginTests plugins/BridgePluginTest.cpp)
target_link_libraries(BridgePluginTests PRIVATE tidewell_bridge_fixture rackrunner_core GTest::gtest_main)
gtest_discover_tests(BridgePluginTests PROPERTIES TIMEOUT 180)

# An effect chain that comes back after rackrunner crashed or hung.
add_executable(FxRecoveryTests integration/FxRecoveryTest.cpp)
target_link_libraries(FxRecoveryTests PRIVATE tidewell_bridge_fixture GTest::gtest_main)
target_compile_definitions(FxRecoveryTests PRIVATE TIDEWELL_VST3_TEST_PLUGIN_DIR="${TIDEWELL_VST3_TEST_PLUGIN_DIR}")
add_dependencies(FxRecoveryTests vst3-crash-after-50 vst3-hang-after-50)
gtest_discover_tests(FxRecoveryTests PROPERTIES TIMEOUT 180)

# The engine's transport as the play head of each effect, through the real
# rackrunner to a test effect that writes what it was told.
add_executable(FxTransportTests integration/FxTransportTest.cpp)
target_link_libraries(FxTransportTests PRIVATE tidewell_bridge_fixture GTest::gtest_main)
target_compile_definitions(FxTransportTests PRIVATE TIDEWELL_VST3_TEST_PLUGIN_DIR="${TIDEWELL_VST3_TEST_PLUGIN_DIR}")
add_dependencies(FxTransportTests vst3-context-probe)
gtest_discover_tests(FxTransportTests PROPERTIES TIMEOUT 120)
