/*
 * Works out what became of each slot in a chain from its job entry, the bridge's log and, when
 * neither settles it, the plug-in's own module info. The tests run in a fixed order and the first
 * that applies decides, so a more specific finding has to stand before a more general one. A slot
 * that no test catches counts as loaded when there is a log, and as unconfirmed when there is
 * none.
 */
#include "tidewell/FxSlotStatus.h"

#include "rackrunner/exchange/FxProtocol.h"
#include "tidewell/Vst3ModuleInfo.h"

#include "platform/LoadFailure.h"

namespace tidewell {

namespace {

using State = FxSlotStatus::State;

bool logged(std::string_view log, std::size_t index, std::string_view what)
{
    // The slot number is followed by a blank, so slot 1 never matches slot 10.
    const std::string line = std::string(fxprotocol::kSlotLinePrefix) + std::to_string(index) + " " + std::string(what);
    return log.find(line) != std::string_view::npos;
}

/// The reason after " — " at the end of the slot's line `what` + path, if any.
std::string loggedReason(std::string_view log, std::size_t index, std::string_view what, const std::string& path)
{
    // The path and the separator are part of the searched text, so a line that gives no reason, or
    // that concerns another path, yields an empty string.
    const std::string line = std::string(fxprotocol::kSlotLinePrefix) + std::to_string(index) + " " + std::string(what)
        + path + std::string(fxprotocol::kSlotReasonSeparator);
    std::size_t at = log.find(line);
    if (at == std::string_view::npos)
        return {};
    at += line.size();
    // The reason runs to the end of its line, or to the end of the log when the last line has no
    // newline yet.
    std::size_t end = log.find('\n', at);
    return std::string(log.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

/// A library that is there but cannot load is no missing plug-in.
bool presentButNotLoadable(const std::string& reason)
{
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    return reason.rfind(platform::kLibraryMissing, 0) == 0 || reason.rfind(platform::kCannotLoad, 0) == 0;
}

FxSlotStatus make(State state, std::string reason) { return FxSlotStatus { state, std::move(reason) }; }

} // namespace

bool FxSlotStatus::failed() const noexcept
{
    // An unconfirmed slot is no failure: a missing log says nothing about the plug-in.
    return state != State::loaded && state != State::unconfirmed && state != State::bypassed;
}

std::vector<FxSlotStatus> FxSlotStatus::forChain(const FxJobFile& job, std::string_view bridgeLog, bool haveLog)
{
    std::vector<FxSlotStatus> statuses;
    statuses.reserve(job.chain.size());
    // The position in the chain is also the slot number looked for in the log, so bypassed slots
    // must keep their place.
    for (std::size_t i = 0; i < job.chain.size(); ++i)
        statuses.push_back(forSlot(job.chain[i], i, bridgeLog, haveLog));
    return statuses;
}

FxSlotStatus FxSlotStatus::forSlot(const FxJobFile::Slot& slot, std::size_t index, std::string_view log, bool haveLog)
{
    // Comes first so that a bypassed slot is never reported as failed, even with an unknown type
    // or no path.
    if (slot.bypass)
        return make(State::bypassed, {});
    if (!fxprotocol::slotTypeBuilt(slot.type))
        return make(State::notBuilt, "type \"" + slot.type + "\" is not built (only \"vst3\" and \"vst\" are)");
    if (slot.path.empty())
        return make(State::notBuilt, "no plug-in path");
    if (logged(log, index, fxprotocol::kSlotNoDescription)) {
        std::string reason = loggedReason(log, index, fxprotocol::kSlotNoDescription, slot.path);
        // Both outcomes have the same state; only the text differs, so that the user is not told a
        // plug-in is missing when its file is there.
        if (presentButNotLoadable(reason))
            return make(State::noDescription, "the plug-in at " + slot.path + " does not load: " + reason);
        return make(
            State::noDescription, "no VST3 plug-in found at " + slot.path + (reason.empty() ? "" : ": " + reason));
    }
    if (logged(log, index, fxprotocol::kSlotCreateFailed))
        return make(State::createFailed, "the plug-in at " + slot.path + " could not be created");
    // Consulted only when the job names a class.
    if (!slot.pluginClass.empty() && logged(log, index, fxprotocol::kSlotNoClass))
        return make(State::noDescription, "no class \"" + slot.pluginClass + "\" in " + slot.path);
    // Missing or unreadable module info is no verdict, and neither is an unknown kind; both fall
    // through to the result below.
    auto info = Vst3ModuleInfo::read(slot.path);
    if (info && info->chosenClassKind(slot.pluginClass) == Vst3ModuleInfo::Kind::instrument)
        return make(State::instrument, slot.path + " is an instrument, not an effect");
    return make(haveLog ? State::loaded : State::unconfirmed, {});
}

} // namespace tidewell
