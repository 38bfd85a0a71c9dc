#pragma once

#include "rackrunner/exchange/FxExchangeBlock.h"

#include <cstdint>
#include <string>

class JuceFxEngine;
class JuceFxGuiHost;

/// The packed editor size of a command value: width·4096 + height.
struct PackedSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
PackedSize unpackSize(float value) noexcept;

/// The capture file path for a job: the job path with ".preset.json" appended.
std::string captureFilePath(const std::string& jobPath);

/// The capture file's one line for `slot` and its state bytes, line feed included.
std::string captureFileText(std::int32_t slot, const std::string& stateBytes);

/// Body of the control thread: drains the command ring every 2 ms while the
/// bridge is ready, hands editor commands to the engine and anchors to the
/// GUI host, and writes capture files.
void runControlCommands(
    FxExchangeBlock& view, JuceFxGuiHost& guiHost, JuceFxEngine& engine, const std::string& jobPath);
