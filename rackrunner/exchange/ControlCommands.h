#pragma once

#include "rackrunner/exchange/FxProtocol.h"

#include <cstdint>
#include <string>

class JuceFxEngine;
class JuceFxGuiHost;

/// The capture file's one line for `slot` and its state bytes, line feed included.
std::string captureFileText(std::int32_t slot, const std::string& stateBytes);

/// Body of the control thread: drains the command ring every 2 ms while the
/// bridge is ready, hands editor commands to the engine and anchors to the
/// GUI host, and writes capture files.
void runControlCommands(
    FxExchangeBlock& view, JuceFxGuiHost& guiHost, JuceFxEngine& engine, const std::string& jobPath);
