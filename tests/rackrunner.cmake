# Unit tests of the effect bridge: one process, no plug-ins, no sleeps.
add_executable(RackrunnerUnitTests
  unit/CommandLineTest.cpp
  unit/PfxBufTest.cpp
  unit/JobReaderTest.cpp
  unit/DescCacheTest.cpp
  unit/ControlCommandsTest.cpp
  unit/FxExchangeBlockTest.cpp)
target_link_libraries(RackrunnerUnitTests PRIVATE rackrunner_core tidewell_test_fixtures GTest::gtest_main)
gtest_discover_tests(RackrunnerUnitTests)
