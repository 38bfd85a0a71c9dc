// The audio callback's side of a chain: one block in flight, never a wait.
// fx_callback [RACKRUNNER [PLUGIN]]
#include "tidewell/FxBridgeClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using tidewell::FxBridgeClient;

FxBridgeClient bridge;
int lateBlocks = 0;
bool bridgeGone = false;

void audioCallback(const float* inL, const float* inR, float* outL, float* outR)
{
    switch (bridge.pullNow(outL, outR)) { // the block pushed last time
    case FxBridgeClient::TryPull::block:
        break;
    case FxBridgeClient::TryPull::notYet: // late: play the dry input, count it
        std::copy_n(inL, 128, outL);
        std::copy_n(inR, 128, outR);
        if (bridge.blocksInFlight() != 0) // the first callback has none to take
            ++lateBlocks;
        break;
    case FxBridgeClient::TryPull::failed: // the bridge is gone: play silence
        bridgeGone = true;
        std::fill_n(outL, 128, 0.0f);
        std::fill_n(outR, 128, 0.0f);
        break;
    }
    bridge.pushNow(inL, inR); // no wait: at most maxInFlight (4) blocks are unpulled
}

int main(int argc, char** argv)
{
    FxBridgeClient::Settings settings;
    settings.blockSize = 128;
    tidewell::FxJobFile job;
    job.chain.push_back({ "vst3", argc > 2 ? argv[2] : "/usr/lib/vst3/ZaMaximX2.vst3" });
    FxBridgeClient::Launch launch;
    launch.rackrunnerPath = argc > 1 ? argv[1] : "/opt/tidewell/bin/rackrunner";
    launch.jobPath = (std::filesystem::temp_directory_path() / "fx2.json").string();
    if (!bridge.open(settings) || !bridge.launch(job, launch)) {
        std::fprintf(stderr, "%s\n", bridge.errorText().c_str());
        return 1;
    }

    float inL[128], inR[128], outL[128], outR[128];
    std::fill_n(inL, 128, 0.25f);
    std::fill_n(inR, 128, -0.25f);
    for (int callback = 0; callback < 375; ++callback) { // 1 s, as a sound card calls
        audioCallback(inL, inR, outL, outR);
        std::this_thread::sleep_for(std::chrono::microseconds(2667));
    }
    std::printf("%d of 375 blocks late\n", lateBlocks);
    if (bridgeGone) // the code the client read when it saw the child had ended
        std::fprintf(stderr, "rackrunner ended: %d\n", bridge.exitCode().value_or(-1));
    bridge.stop(2000);
    return bridgeGone ? 1 : 0;
}
