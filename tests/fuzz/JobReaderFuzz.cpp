// libFuzzer target for the job reader: any bytes as a job file are read
// without a crash into a block size within 32..256, a chain taken from a
// whole array and a transport block name no longer than its limit; and
// whatever was read, the engine's job writer writes a job that reads back to
// the same sample rate, block size, chain and transport block name.
#include "rackrunner/exchange/JobReader.h"
#include "tidewell/FxJobFile.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

void writtenJobReadsBack(unsigned sampleRate, unsigned blockSize, const std::vector<FxChainEntry>& entries,
    const std::string& transportBlock)
{
    FxJobFile job;
    job.sampleRate = sampleRate;
    job.blockSize = blockSize;
    job.transportBlock = transportBlock;
    for (const auto& entry : entries)
        job.chain.push_back({ entry.type, entry.path, entry.presetB64, entry.bypass });
    std::string text = job.toJson();
    check(jobSampleRate(text) == sampleRate && jobBlockSize(text) == blockSize, "the numbers read back");
    check(same(parseFxChainEntries(extractFxChain(text)), entries), "the chain reads back");
    const std::optional<std::string> name = jobTransportBlock(text);
    check(transportBlock.empty() ? !name : name == transportBlock, "the transport block name reads back");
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
    const std::optional<std::string> transportBlock = jobTransportBlock(text);
    check(!transportBlock || transportBlock->size() <= kMaxTransportBlockName, "the transport block name fits");
    writtenJobReadsBack(sampleRate, block, entries, transportBlock.value_or(""));
    return 0;
}
