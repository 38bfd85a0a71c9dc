// libFuzzer target for the job reader: any bytes as a job file must be read
// without a crash, and whatever chain comes out must keep its invariants.
#include "rackrunner/exchange/JobReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    unsigned block = jobBlockSize(text);
    if (block < 32 || block > 256)
        std::abort();
    (void)jobSampleRate(text);
    std::string chain = extractFxChain(text);
    if (!chain.empty() && (chain.front() != '[' || chain.back() != ']'))
        std::abort();
    auto entries = parseFxChainEntries(chain);
    auto direct = parseFxChainEntries(text);
    (void)direct;
    for (const auto& entry : entries)
        (void)entry.path.size();
    return 0;
}
