#include "engine/src/capi/CApiSupport.h"

#include "platform/Clock.h"
#include "synthcell/host/InstrumentExchangeBlock.h"

#include <algorithm>
#include <cstring>

namespace tidewell::capi {

bool HeartbeatWatch::stoodStill(std::uint32_t beat) noexcept
{
    const std::int64_t now = platform::monotonicNs();
    if (since == 0 || beat != last) {
        last = beat;
        since = now;
        return false;
    }
    return now - since >= kStillNs;
}

bool CallRecord::fail(tw_status code, std::string text)
{
    status = code;
    errorText = std::move(text);
    return false;
}

void keepText(CallRecord& record, const char* text) noexcept
{
    try {
        record.errorText = text;
    } catch (...) {
        record.errorText.clear();
    }
}

tw_status statusOf(FxBridgeClient::Error error) noexcept
{
    using Error = FxBridgeClient::Error;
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

tw_status statusOf(SynthCellClient::Error error) noexcept
{
    using Error = SynthCellClient::Error;
    switch (error) {
    case Error::none:
        return TW_OK;
    case Error::badArgument:
        return TW_ERR_BAD_ARGUMENT;
    case Error::channelFailed:
        return TW_ERR_CHANNEL_FAILED;
    case Error::launchFailed:
        return TW_ERR_LAUNCH_FAILED;
    case Error::childExited:
        return TW_ERR_CHILD_EXITED;
    case Error::startTimeout:
        return TW_ERR_START_TIMEOUT;
    case Error::timeout:
        return TW_ERR_TIMEOUT;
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
    const std::size_t length = std::min(value.size(), size - 1);
    std::memcpy(into, value.data(), length);
    into[length] = '\0';
}

MidiEvent fromMidi(const tw_midi_event& midi) noexcept
{
    using Block = InstrumentExchangeBlock;
    MidiEvent event {};
    event.kind = static_cast<std::uint8_t>(midi.status >> 4);
    event.channel = static_cast<std::uint8_t>(midi.status & 0x0F);
    event.frameOffset = midi.frame_offset;
    switch (event.kind) {
    case Block::kProgramChange:
        event.value = midi.data1;
        break;
    case Block::kPitchBend:
        event.value = midi.data1;
        event.valueHigh = midi.data2;
        break;
    case Block::kControlChange:
        event.number = midi.data1;
        event.value = midi.data2;
        break;
    default:
        event.number = midi.data1;
        event.velocity = midi.data2;
        break;
    }
    return event;
}

bool convertMidi(const tw_midi_event* events, int count, std::span<MidiEvent> into) noexcept
{
    if (count < 0 || (count > 0 && events == nullptr) || static_cast<std::size_t>(count) > into.size())
        return false;
    for (int i = 0; i < count; ++i)
        into[static_cast<std::size_t>(i)] = fromMidi(events[i]);
    return true;
}

} // namespace tidewell::capi
