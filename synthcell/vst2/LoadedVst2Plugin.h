#pragma once

#include "platform/DynamicLibrary.h"
#include "synthcell/vst2/Vst2Interface.h"
#include "synthcell/vst2/Vst2ParameterBank.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/// One loaded VST2 library and the effect its entry point answered.
struct LoadedVst2Plugin {
    std::unique_ptr<platform::DynamicLibrary> library;
    vst2::AEffect* effect = nullptr;
    /// The plug-in state last captured or loaded: the raw bank chunk.
    std::vector<std::uint8_t> chunk;
    /// The copy of `chunk` last handed to effSetChunk, with a zero byte after
    /// its end: plug-ins that read their chunk as text stop there instead of
    /// reading past the buffer.
    std::vector<std::uint8_t> handedChunk;
    /// For a plug-in without chunks but with parameters: its state as a
    /// parameter bank, which `chunk` then holds.
    std::optional<Vst2ParameterBank> parameterBank;
};
