# Editor windows: queue rules in-process, windows under a private X server,
# and real plug-in editors through the real rackrunner.

find_package(X11 REQUIRED)

# The stand-in workstation: the name of its executable is what rackrunner
# looks for.
add_executable(tidewell-daw fixtures/tidewell-daw.cpp)
target_link_libraries(tidewell-daw PRIVATE tidewell_fx_client X11::X11)
set_target_properties(tidewell-daw PROPERTIES OUTPUT_NAME tidewell-daw)

# Shared by the editor tests: fake processors, a thread-safe capture of the
# error stream, and a private X server with a window manager and a probe.
add_library(tidewell_editor_fixtures STATIC
  fixtures/FakeProcessor.cpp
  fixtures/LogCapture.cpp
  fixtures/X11Probe.cpp
  fixtures/WindowManagerNudge.cpp
  fixtures/XvfbSession.cpp)
target_include_directories(tidewell_editor_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(tidewell_editor_fixtures PUBLIC tidewell_juce tidewell_platform tidewell_test_fixtures X11::X11)

# In-process rules: the queue, captures, anchors, the workstation lookup, and
# the engine side's editor remote.
add_executable(EditorUnitTests
  unit/EditorQueueTest.cpp
  unit/EditorAnchorTest.cpp
  unit/DawLookupTest.cpp
  unit/FxEditorControlTest.cpp
  unit/EditorCaptureTest.cpp
  fixtures/EditorQueueFixture.cpp
  fixtures/EditorCaptureFixture.cpp
  fixtures/ProbedProcessor.cpp)
target_link_libraries(EditorUnitTests PRIVATE rackrunner_core tidewell_fx_client tidewell_editor_fixtures
  GTest::gtest_main)
gtest_discover_tests(EditorUnitTests PROPERTIES TIMEOUT 60)

# In this process too, on the clock and on other threads: the queue's
# retries, a second apart, and the queries other threads make while a plug-in
# is inside a call.
add_executable(EditorTimingTests integration/EditorRetryTest.cpp integration/EditorCaptureThreadTest.cpp
  fixtures/EditorQueueFixture.cpp fixtures/EditorCaptureFixture.cpp fixtures/ProbedProcessor.cpp)
target_link_libraries(EditorTimingTests PRIVATE rackrunner_core tidewell_editor_fixtures GTest::gtest_main)
gtest_discover_tests(EditorTimingTests PROPERTIES TIMEOUT 120)

# The GUI host's windows in this process, with fake editors, under Xvfb.
add_executable(EditorWindowTests integration/EditorWindowTest.cpp)
target_link_libraries(EditorWindowTests PRIVATE rackrunner_core tidewell_editor_fixtures GTest::gtest_main)
gtest_discover_tests(EditorWindowTests PROPERTIES TIMEOUT 60)

# Real plug-in editors through the real rackrunner under Xvfb, and the
# stand-in workstation as the owner of their windows.
add_executable(EditorPluginTests plugins/EditorPluginTest.cpp)
target_link_libraries(EditorPluginTests PRIVATE tidewell_bridge_fixture tidewell_editor_fixtures tidewell_common tidewell_cairo_watch_fixture
  GTest::gtest_main)
target_compile_definitions(EditorPluginTests PRIVATE TIDEWELL_DAW_PATH="$<TARGET_FILE:tidewell-daw>")
add_dependencies(EditorPluginTests tidewell-daw)
gtest_discover_tests(EditorPluginTests PROPERTIES TIMEOUT 120)

# A GUI thread that hangs past the stop limit is detached without use after
# free; in a program of its own, since the detached thread keeps JUCE's
# message thread to itself.
add_executable(GuiHostDetachTest integration/GuiHostDetachTest.cpp)
target_link_libraries(GuiHostDetachTest PRIVATE rackrunner_core tidewell_editor_fixtures GTest::gtest_main)
gtest_discover_tests(GuiHostDetachTest PROPERTIES TIMEOUT 60)

# A stack overflow in plug-in code on the GUI thread gets the crash line.
add_executable(GuiHostFaultTest integration/GuiHostFaultTest.cpp)
target_link_libraries(GuiHostFaultTest PRIVATE rackrunner_core GTest::gtest_main)
gtest_discover_tests(GuiHostFaultTest PROPERTIES TIMEOUT 60)

# Plug-ins that hang in a GUI-thread call, with our VST3 test effects: the
# bridge ends soon after its parent dies, and late captures are not handed
# out. The parent is a small engine stand-in that the test kills.
add_executable(bridge-parent fixtures/bridge-parent.cpp)
target_link_libraries(bridge-parent PRIVATE tidewell_fx_client)
get_property(_vst3_test_plugins GLOBAL PROPERTY TIDEWELL_VST3_TEST_PLUGINS)
add_executable(StuckPluginTests integration/StuckPluginTest.cpp)
target_link_libraries(StuckPluginTests PRIVATE tidewell_bridge_fixture tidewell_editor_fixtures tidewell_common
  GTest::gtest_main)
target_compile_definitions(StuckPluginTests PRIVATE BRIDGE_PARENT_PATH="$<TARGET_FILE:bridge-parent>"
  TIDEWELL_VST3_TEST_PLUGIN_DIR="${TIDEWELL_VST3_TEST_PLUGIN_DIR}")
add_dependencies(StuckPluginTests bridge-parent ${_vst3_test_plugins})
gtest_discover_tests(StuckPluginTests PROPERTIES TIMEOUT 120)

# A real plug-in's editor asked for where there is no X display.
add_executable(HeadlessEditorTests plugins/HeadlessEditorTest.cpp)
target_link_libraries(HeadlessEditorTests PRIVATE tidewell_bridge_fixture tidewell_editor_fixtures GTest::gtest_main)
gtest_discover_tests(HeadlessEditorTests PROPERTIES TIMEOUT 120)
