# synthcell's VST3 editors: the run loop the host serves them, the editor
# embedded in the host window in process, and the real synthcell program with
# its editor, under a private X server with a window manager. Tests whose
# plug-in bundle is missing, or that find no Xvfb, are skipped with a message.
find_package(X11 REQUIRED)

# The private X server and the probe of the editor tests, without the JUCE
# parts of their library: these programs link the VST 3 SDK.
add_library(tidewell_synthgui_fixtures STATIC
  fixtures/X11Probe.cpp
  fixtures/XvfbSession.cpp
  fixtures/StreamCapture.cpp
  fixtures/WindowManagerNudge.cpp)
target_include_directories(tidewell_synthgui_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(tidewell_synthgui_fixtures PUBLIC tidewell_platform tidewell_test_fixtures X11::X11)

# The run loop and the platform's event sources, without a display: what
# needs no clock, then idle turns and timers on the clock.
set(_run_loop_fixtures fixtures/HostRunLoopFixture.cpp fixtures/CountingHandler.cpp fixtures/Pipe.cpp)
add_executable(SynthGuiUnitTests unit/HostRunLoopTest.cpp ${_run_loop_fixtures})
target_include_directories(SynthGuiUnitTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(SynthGuiUnitTests PRIVATE synthcell_vst3 GTest::gtest_main)
gtest_discover_tests(SynthGuiUnitTests PROPERTIES TIMEOUT 60)
add_executable(SynthGuiRunLoopTests integration/HostRunLoopTimingTest.cpp ${_run_loop_fixtures})
target_include_directories(SynthGuiRunLoopTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(SynthGuiRunLoopTests PRIVATE synthcell_vst3 GTest::gtest_main)
gtest_discover_tests(SynthGuiRunLoopTests PROPERTIES TIMEOUT 60)

# Vst3Instrument's editors in process.
add_executable(SynthGuiPluginTests plugins/Vst3EditorTest.cpp)
target_link_libraries(SynthGuiPluginTests PRIVATE synthcell_vst3 tidewell_synthgui_fixtures GTest::gtest_main)
gtest_discover_tests(SynthGuiPluginTests PROPERTIES TIMEOUT 120)

# The real synthcell program with its editor, driven through the engine-side client.
add_executable(SynthGuiProcessTests integration/SynthTestFixture.cpp integration/SynthGuiProcessTest.cpp)
target_include_directories(SynthGuiProcessTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/integration)
target_compile_definitions(SynthGuiProcessTests PRIVATE TIDEWELL_SYNTHCELL_PATH="$<TARGET_FILE:synthcell>")
target_link_libraries(SynthGuiProcessTests PRIVATE tidewell_synth_client tidewell_synthgui_fixtures tidewell_cairo_watch_fixture GTest::gtest_main)
add_dependencies(SynthGuiProcessTests synthcell)
gtest_discover_tests(SynthGuiProcessTests PROPERTIES TIMEOUT 120)
