#pragma once

#include "tidewell/FxJobFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace tidewell {

/// Whether one chain slot got a plug-in that processes audio, and if not, why.
/// Taken from the job, the plug-in's module info and the lines rackrunner logs
/// while it builds the chain.
class FxSlotStatus {
public:
    enum class State {
        loaded, ///< the plug-in is in the chain
        unconfirmed, ///< expected in the chain; there was no bridge log to confirm it
        bypassed, ///< left out on purpose by the job's bypass flag
        notBuilt, ///< a type other than "vst3"/"vst", or an empty path: rackrunner skips it
        noDescription, ///< rackrunner found no VST3 plug-in at the path
        createFailed, ///< rackrunner found the plug-in but could not create it
        instrument, ///< the plug-in is an instrument: it makes silence in an effect chain
    };

    State state = State::unconfirmed;
    std::string reason; ///< one line for the user; empty when loaded

    /// The slot passes audio through although the job asked for a plug-in.
    bool failed() const noexcept;

    /// One status per slot of `job`. `bridgeLog` is rackrunner's error stream
    /// up to the moment it reported ready; `haveLog` false when it went
    /// elsewhere, so loads cannot be confirmed.
    static std::vector<FxSlotStatus> forChain(const FxJobFile& job, std::string_view bridgeLog, bool haveLog);

private:
    static FxSlotStatus forSlot(const FxJobFile::Slot& slot, std::size_t index, std::string_view log, bool haveLog);
};

} // namespace tidewell
