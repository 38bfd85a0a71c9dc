// A chain that comes back on its own when rackrunner crashes or hangs.
// recovering_chain [RACKRUNNER [PLUGIN]]
#include "tidewell/RecoveringFxBridge.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    tidewell::RecoveringFxBridge chain;
    tidewell::RecoveringFxBridge::Setup setup;
    setup.launch.rackrunnerPath = argc > 1 ? argv[1] : "/opt/tidewell/bin/rackrunner";
    setup.launch.jobPath = (std::filesystem::temp_directory_path() / "track-3.json").string();
    setup.job.chain.push_back({ "vst3", argc > 2 ? argv[2] : "/usr/lib/vst3/ZaMaximX2.vst3" });
    setup.policy.maxRelaunches = 3; // within policy.windowMs; 0: never
    setup.onEvent = [](const tidewell::RecoveryEvent& event) {
        std::fprintf(stderr, "%s\n%s\n", event.text.c_str(), event.lastLog.c_str());
    };
    if (!chain.start(setup)) {
        std::fprintf(stderr, "%s\n", chain.errorText().c_str());
        return 1;
    }

    float inL[256] = {}, inR[256] = {}, outL[256], outR[256];
    int late = 0;
    for (int block = 0; block < 100; ++block) {
        // In the audio callback: one push and one pull per block, never blocking.
        chain.push(inL, inR);
        if (chain.pull(outL, outR, 1000) == tidewell::RecoveringFxBridge::Pull::notYet)
            ++late; // late; `away` has written silence already
    }
    std::printf("%d of 100 blocks late\n", late);
    return 0;
}
