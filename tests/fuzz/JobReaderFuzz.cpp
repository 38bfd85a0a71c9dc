// libFuzzer target for the job reader: any bytes as a job file are read
// without a crash into a block size within 32..256 and a chain taken from a
// whole array; and whatever was read, the engine's job writer writes a job
// that reads back to the same sample rate, block size and chain.
#include "tidewell/FxJobFile.h"
#include "rackrunner/exchange/JobReader.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace tidewell;

namespace {

bool same(const std::vector<FxChainEntry>& a, const std::vector<FxChainEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].path != b[i].path || a[i].presetB64 != b[i].presetB64
            || a[i].bypass != b[i].bypass)
            return false;
    }
    return true;
}

void writtenJobReadsBack(unsigned sampleRate, unsigned blockSize, const std::vector<FxChainEntry>& entries)
{
    FxJobFile job;
    job.sampleRate = sampleRate;
    job.blockSize = blockSize;
    for (const auto& entry : entries)
        job.chain.push_back({ entry.type, entry.path, entry.presetB64, entry.bypass });
    std::string text = job.toJson();
    check(jobSampleRate(text) == sampleRate && jobBlockSize(text) == blockSize, "the numbers read back");
    check(same(parseFxChainEntries(extractFxChain(text)), entries), "the chain reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    unsigned block = jobBlockSize(text);
    check(block >= 32 && block <= 256, "the block size is within 32..256");
    unsigned sampleRate = jobSampleRate(text);
    std::string chain = extractFxChain(text);
    check(chain.empty() || (chain.front() == '[' && chain.back() == ']'), "the chain is a whole array");
    auto entries = parseFxChainEntries(chain);
    (void)parseFxChainEntries(text);
    writtenJobReadsBack(sampleRate, block, entries);
    return 0;
}
