/*
 * Turns C++ results into what a C caller can hold: status codes, plain texts and checked event
 * batches. A call run by guarded notes its own refusal through fail, while statusOf translates a
 * ClientError. Only fail and keepText change a CallRecord; the other helpers work on their
 * arguments alone.
 */
#include "engine/src/capi/CApiSupport.h"

#include "engine/src/child/TransportOf.h"

#include <algorithm>
#include <cstring>

namespace tidewell::capi {

bool transportHoldable(const tw_transport& transport) noexcept { return recordOf(transport).checked().has_value(); }

// The code must not be TW_OK: guarded takes that as no failure recorded and asks the handle for
// the client's error instead.
bool CallRecord::fail(tw_status code, std::string text)
{
    status = code;
    errorText = std::move(text);
    return false;
}

void keepText(CallRecord& record, const char* text) noexcept
{
    // The assignment may allocate, and guarded calls this from its catch handlers, so an exception
    // leaving here would end the process.
    try {
        record.errorText = text;
    } catch (...) {
        record.errorText.clear();
    }
}

tw_status statusOf(ClientError error) noexcept
{
    using Error = ClientError;
    switch (error) {
    case Error::none:
        return TW_OK;
    case Error::badArgument:
        return TW_ERR_BAD_ARGUMENT;
    case Error::channelFailed:
        return TW_ERR_CHANNEL_FAILED;
    case Error::jobNotWritten:
        return TW_ERR_JOB_NOT_WRITTEN;
    case Error::launchFailed:
        return TW_ERR_LAUNCH_FAILED;
    case Error::childExited:
        return TW_ERR_CHILD_EXITED;
    case Error::startTimeout:
        return TW_ERR_START_TIMEOUT;
    case Error::timeout:
        return TW_ERR_TIMEOUT;
    case Error::protocolViolation:
        return TW_ERR_PROTOCOL;
    case Error::killed:
        return TW_ERR_KILLED;
    case Error::cancelled:
        return TW_ERR_CANCELLED;
    }
    return TW_ERR_INTERNAL;
}

std::string failedSlotsText(const std::vector<FxSlotStatus>& statuses)
{
    std::string text;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (!statuses[i].failed())
            continue;
        text += (text.empty() ? "slot " : "; slot ") + std::to_string(i) + ": " + statuses[i].reason;
    }
    return text + " (rackrunner runs on)";
}

std::string text(const char* value) { return value != nullptr ? value : ""; }

void copyText(const std::string& value, char* into, std::size_t size) noexcept
{
    if (into == nullptr || size == 0)
        return;
    // One byte stays free for the NUL: 10 bytes into a size of 8 copy 7 and end at index 7.
    const std::size_t length = std::min(value.size(), size - 1);
    std::memcpy(into, value.data(), length);
    into[length] = '\0';
}

std::optional<std::span<const MidiEvent>> midiBatch(const tw_midi_event* events, int count, std::size_t most) noexcept
{
    // The negative test comes first, since the cast would turn -1 into a huge count.
    if (count < 0 || (count > 0 && events == nullptr) || static_cast<std::size_t>(count) > most)
        return std::nullopt;
    if (count == 0)
        return std::span<const MidiEvent>();
    // The span views the caller's array without copying, so the events must outlive its use.
    return std::span<const MidiEvent>(events, static_cast<std::size_t>(count));
}

} // namespace tidewell::capi
