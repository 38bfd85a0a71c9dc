add_executable(BridgeBench BridgeBench.cpp)
target_link_libraries(BridgeBench PRIVATE tidewell_fx_client rackrunner_core)
target_compile_definitions(BridgeBench PRIVATE RACKRUNNER_PATH="$<TARGET_FILE:rackrunner>")
add_dependencies(BridgeBench rackrunner)
