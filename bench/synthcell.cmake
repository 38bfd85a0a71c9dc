# synthcell figures: out-of-process render against the same instrument in
# process (Vst3Instrument linked in, no JUCE), idle CPU, note-on latency.
set(TIDEWELL_BENCH_PLUGIN_DIR "${TIDEWELL_CACHE}/plugins/vst3" CACHE PATH "Folder of the VST3 sample plug-ins for the benchmarks")
add_executable(SynthRenderBench SynthRenderBench.cpp)
target_link_libraries(SynthRenderBench PRIVATE tidewell_synth_client synthcell_vst3 tidewell_bench_reference)
target_compile_definitions(SynthRenderBench PRIVATE SYNTHCELL_PATH="$<TARGET_FILE:synthcell>"
  TIDEWELL_PLUGIN_DIR="${TIDEWELL_BENCH_PLUGIN_DIR}")
add_dependencies(SynthRenderBench synthcell)
