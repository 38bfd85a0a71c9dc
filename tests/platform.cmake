# The platform layer's waits, where no program shows them on demand: on a word
# that another process changes, on the end of a child process, against their
# timeouts.
add_executable(PlatformWaitTests integration/WordWakeTest.cpp integration/ProcessWatchTest.cpp
  integration/ProcessEndWaitTest.cpp)
target_link_libraries(PlatformWaitTests PRIVATE tidewell_platform_host tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(PlatformWaitTests PROPERTIES TIMEOUT 120)
