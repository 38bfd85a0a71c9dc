#pragma once

#include "synthcell/host/INativeInstrument.h"
#include "synthcell/host/StartupSettings.h"

#include <memory>

/// Builds the back-end that the settings select, hands it the channel and
/// loads the plug-in in the order that back-end needs. Null when the plug-in
/// did not load (the back-end has logged why).
std::unique_ptr<INativeInstrument> loadInstrument(const StartupSettings& settings);
