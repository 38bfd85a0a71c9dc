#pragma once
// Fuzzing stand-in for the effect chain: records every editor command and
// hands out a scripted captured state for the capture request it answers.

#include "ChainRecorder.h"

#include <cstdint>
#include <string>

class JuceFxEngine {
public:
    static constexpr std::uint64_t kAnyCapture = 0;

    void queueEditorCommand(std::uint32_t slot, std::int32_t op, std::int32_t width, std::int32_t height)
    {
        fuzzstub::chain.queue(slot, op, width, height);
    }

    std::uint64_t queueCapture(std::uint32_t slot) { return fuzzstub::chain.queueCapture(slot); }

    std::string takeCapturedState(std::uint32_t slot, std::uint64_t request = kAnyCapture)
    {
        return fuzzstub::chain.take(slot, request);
    }
};
