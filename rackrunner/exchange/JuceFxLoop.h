#pragma once

#include <cstdint>
#include <string>

/// Everything the bridge does after its command line is accepted: reads the
/// job, opens the engine's exchange block, prepares the chain on the GUI
/// thread and moves audio until the engine clears runFlag or the parent goes.
/// Returns the exit code: 0 normal stop, 1 job unreadable, 2 exchange block
/// missing or invalid.
int JuceFxLoop(const std::string& jobPath, const std::string& shmName, std::uint32_t parentPid);
