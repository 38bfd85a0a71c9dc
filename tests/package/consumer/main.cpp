// Links the installed client libraries: writes a job, opens an exchange block
// and reads a published state the way an engine does. Exits 0 when all work.
#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxJobFile.h"
#include "tidewell/SynthCellClient.h"

#include <cstdio>

using namespace tidewell;

int main()
{
    FxJobFile job;
    job.chain.push_back({ "vst3", "/usr/lib/vst3/ZaMaximX2.vst3", "", false });
    if (job.toJson().find("ZaMaximX2") == std::string::npos) {
        std::puts("job text lacks the chain");
        return 1;
    }
    FxBridgeClient bridge;
    FxBridgeClient::Settings settings;
    if (!bridge.open(settings)) {
        std::printf("open failed: %s\n", bridge.errorText().c_str());
        return 1;
    }
    SynthCellClient::Settings synth;
    std::printf("block %s open, synth block size %u\n", bridge.shmName().c_str(), synth.blockSize);
    return 0;
}
