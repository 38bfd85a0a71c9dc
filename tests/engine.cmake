# Tests of the engine-side client library.
add_executable(FxJobFileTest unit/FxJobFileTest.cpp)
# The job is read back with rackrunner's own reader, the file's real consumer.
target_link_libraries(FxJobFileTest PRIVATE tidewell_fx_client rackrunner_core GTest::gtest_main)
gtest_discover_tests(FxJobFileTest)

add_executable(FxBridgeClientTest unit/FxBridgeClientTest.cpp)
target_link_libraries(FxBridgeClientTest PRIVATE tidewell_fx_client GTest::gtest_main)
gtest_discover_tests(FxBridgeClientTest)
