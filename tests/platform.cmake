# The platform layer's own behaviour, where no program shows it on demand.
add_executable(PlatformUnitTests unit/WordWakeTest.cpp unit/ProcessWatchTest.cpp unit/ProcessEndWaitTest.cpp)
target_link_libraries(PlatformUnitTests PRIVATE tidewell_platform_host GTest::gtest_main)
gtest_discover_tests(PlatformUnitTests)
