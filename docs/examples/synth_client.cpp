// One note through an instrument in synthcell.
// synth_client [SYNTHCELL [VST2-PLUGIN]]
#include "tidewell/SynthCellClient.h"

#include <cstdio>

int main(int argc, char** argv)
{
    tidewell::SynthCellClient synth;
    tidewell::SynthCellClient::Settings settings;
    settings.synthcellPath = argc > 1 ? argv[1] : "/opt/tidewell/bin/synthcell";
    settings.pluginPath = argc > 2 ? argv[2] : "/usr/lib/vst/amsynth_vst.so";
    settings.format = tidewell::PluginFormat::vst2;
    settings.blockSize = 256;
    if (!synth.start(settings)) { // waits for the first rendered block
        std::fprintf(stderr, "%s\n", synth.errorText().c_str());
        return 1;
    }

    // Channel 1 (0), middle C, velocity 100, from frame 17 of the next block.
    const tidewell::MidiEvent note = tidewell::noteOn(0, 60, 100, 17);
    float left[256], right[256];
    synth.sendMidi(std::span(&note, 1)); // one batch per block
    synth.takeBlock(left, right); // the block rendered before the note
    synth.takeBlock(left, right); // the note, from frame 17 on

    if (auto state = synth.publishedState()) // the instrument's state, for the project file
        std::printf("state of %zu bytes\n", state->size());
    synth.stop(5000); // QUIT, then kill after the timeout
    return 0;
}
