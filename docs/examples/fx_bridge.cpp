// One effect in rackrunner: start it, see what loaded, stop it.
// fx_bridge [RACKRUNNER [PLUGIN]]
#include "tidewell/FxBridgeClient.h"

#include <cstdio>
#include <filesystem>

using tidewell::FxBridgeClient;

int main(int argc, char** argv)
{
    FxBridgeClient bridge;
    FxBridgeClient::Settings settings; // 48 kHz, 256 frames, fresh block name
    settings.blockSize = 128;
    if (!bridge.open(settings)) { // creates and initialises the block
        std::fprintf(stderr, "%s\n", bridge.errorText().c_str());
        return 1;
    }

    tidewell::FxJobFile job; // the chain, in slot order
    job.chain.push_back({ "vst3", argc > 2 ? argv[2] : "/usr/lib/vst3/ZaMaximX2.vst3" });

    FxBridgeClient::Launch launch;
    launch.rackrunnerPath = argc > 1 ? argv[1] : "/opt/tidewell/bin/rackrunner";
    launch.jobPath = (std::filesystem::temp_directory_path() / "fx1.json").string();
    // launch.logPath: rackrunner's log; by default a file the client names
    if (!bridge.launch(job, launch)) { // starts it with --parent <our pid>, waits for ready
        std::fprintf(stderr, "%s\n", bridge.errorText().c_str());
        return 1;
    }
    for (const auto& slot : bridge.slotStatus()) // a plug-in that did not load, or does not fit
        if (slot.failed())
            std::fprintf(stderr, "%s\n", slot.reason.c_str());

    std::printf("latency %d, log in %s\n", // from the slot reports, e.g. 480
        bridge.totalLatency(), bridge.logPath().c_str());
    bridge.stop(2000); // clears runFlag, waits, kills after the timeout
    return bridge.failedSlots() == 0 ? 0 : 1;
}
