# Tests of the VST2 back-end of synthcell, against the VST2 test plug-ins of
# testplugins/ and Debian's VST2 instruments.
find_package(X11 REQUIRED)
get_property(_vst2_test_plugins GLOBAL PROPERTY TIDEWELL_VST2_TEST_PLUGINS)

# The private X server with its window manager is the editor tests' own
# XvfbSession, built here without the rest of their fixtures (which need JUCE).
add_library(tidewell_vst2_fixtures STATIC
  fixtures/Vst2TestPlugin.cpp
  fixtures/StreamCapture.cpp
  fixtures/XvfbSession.cpp
  fixtures/X11Probe.cpp
  fixtures/WindowManagerNudge.cpp)
target_include_directories(tidewell_vst2_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(tidewell_vst2_fixtures PUBLIC tidewell_platform_host tidewell_test_fixtures X11::X11)
target_compile_definitions(tidewell_vst2_fixtures PRIVATE
  TIDEWELL_VST2_TEST_PLUGIN_DIR="${TIDEWELL_VST2_TEST_PLUGIN_DIR}")
add_dependencies(tidewell_vst2_fixtures ${_vst2_test_plugins})

# One process: Vst2Instrument, the host callback, the fault guards and the
# crash report.
add_executable(Vst2UnitTests
  unit/Vst2InstrumentTest.cpp
  unit/Vst2TimeInfoTest.cpp
  unit/FaultGuardTest.cpp
  fixtures/FaultingCalls.cpp)
target_link_libraries(Vst2UnitTests PRIVATE synthcell_vst2 tidewell_vst2_fixtures GTest::gmock GTest::gtest_main)
gtest_discover_tests(Vst2UnitTests PROPERTIES TIMEOUT 60)

# Faults nobody guards, each in a child process that they take down.
add_executable(FaultGuardDeathTests integration/FaultGuardDeathTest.cpp fixtures/FaultingCalls.cpp)
target_include_directories(FaultGuardDeathTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(FaultGuardDeathTests PRIVATE tidewell_platform_host GTest::gtest_main)
gtest_discover_tests(FaultGuardDeathTests PROPERTIES TIMEOUT 60)

# Vst2Instrument's editor calls in real host windows, on a private X server.
add_executable(Vst2EditorTests integration/Vst2EditorTest.cpp)
target_link_libraries(Vst2EditorTests PRIVATE synthcell_vst2 tidewell_vst2_fixtures GTest::gmock GTest::gtest_main)
gtest_discover_tests(Vst2EditorTests PROPERTIES TIMEOUT 60)

# The real synthcell program with --vst2, driven through the engine-side client.
add_executable(Vst2ProcessTests integration/Vst2ProcessTest.cpp integration/FrameOffsetTest.cpp)
target_link_libraries(Vst2ProcessTests PRIVATE tidewell_synth_client synthcell_vst2 tidewell_common tidewell_vst2_fixtures
  GTest::gmock GTest::gtest_main)
target_compile_definitions(Vst2ProcessTests PRIVATE TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>")
add_dependencies(Vst2ProcessTests synthcell)
gtest_discover_tests(Vst2ProcessTests PROPERTIES TIMEOUT 120)

# The engine's transport in the real synthcell, as the test instruments that
# report it see it block by block.
add_executable(SynthTransportTests integration/SynthTransportTest.cpp)
target_link_libraries(SynthTransportTests PRIVATE tidewell_synth_client tidewell_common tidewell_vst2_fixtures
  tidewell_vst3sdk GTest::gtest_main)
target_compile_definitions(SynthTransportTests PRIVATE TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>"
  TIDEWELL_VST3_TEST_PLUGIN_DIR="${TIDEWELL_VST3_TEST_PLUGIN_DIR}")
add_dependencies(SynthTransportTests synthcell vst3-context-recorder vst2-transport-recorder)
gtest_discover_tests(SynthTransportTests PROPERTIES TIMEOUT 120)

# The crash and hang test plug-ins in the real rackrunner and synthcell.
add_executable(FaultPluginsTests integration/FaultPluginsTest.cpp)
target_link_libraries(FaultPluginsTests PRIVATE tidewell_bridge_fixture tidewell_synth_client tidewell_vst2_fixtures
  GTest::gtest_main)
get_property(_vst3_test_plugins GLOBAL PROPERTY TIDEWELL_VST3_TEST_PLUGINS)
target_compile_definitions(FaultPluginsTests PRIVATE TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>"
  TIDEWELL_VST3_TEST_PLUGIN_DIR="${TIDEWELL_VST3_TEST_PLUGIN_DIR}")
add_dependencies(FaultPluginsTests synthcell ${_vst3_test_plugins})
gtest_discover_tests(FaultPluginsTests PROPERTIES TIMEOUT 120)

# An instrument that comes back after synthcell crashed or hung.
add_executable(SynthRecoveryTests integration/SynthRecoveryTest.cpp)
target_link_libraries(SynthRecoveryTests PRIVATE tidewell_synth_client tidewell_vst2_fixtures GTest::gtest_main)
target_compile_definitions(SynthRecoveryTests PRIVATE TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>")
add_dependencies(SynthRecoveryTests synthcell vst2-crash-after-50 vst2-hang-after-50)
gtest_discover_tests(SynthRecoveryTests PROPERTIES TIMEOUT 180)
