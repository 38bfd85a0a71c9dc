# The Windows build's figures under Wine (bench/wine-bench runs them): the
# real rackrunner.exe and synthcell.exe driven by the Windows client library,
# beside limits measured under Wine in the same run.
add_executable(WineBench WineBench.cpp ThreadCpu.cpp WineThreadCpu.cpp EventPingPong.cpp WineIdleFloor.cpp WineCpuWindow.cpp
  Distribution.cpp)
target_include_directories(WineBench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(WineBench PRIVATE tidewell_fx_client tidewell_synth_client tidewell_platform_host)
target_compile_definitions(WineBench PRIVATE RACKRUNNER_PATH="Z:$<TARGET_FILE:rackrunner>"
  SYNTHCELL_PATH="Z:$<TARGET_FILE:synthcell>" TIDEWELL_WIN64_SDK_PLUGIN_DIR="${TIDEWELL_WIN64_SDK_PLUGIN_DIR}"
  TIDEWELL_VST2_TEST_PLUGIN_DIR="${TIDEWELL_VST2_TEST_PLUGIN_DIR}")
add_dependencies(WineBench rackrunner synthcell vst2-recorder)
