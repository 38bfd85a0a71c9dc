#pragma once

// What the C interface's handles share: the record of their last call, the
// guard that keeps exceptions out of C, and the translations of statuses and
// MIDI events.
#include "tidewell/FxBridgeClient.h"
#include "tidewell/SynthCellClient.h"
#include "tidewell/tidewell_hosts.h"

#include "engine/src/child/HeartbeatWatch.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tidewell::capi {

using tidewell::HeartbeatWatch;

/// The status and error text of a handle's last call.
struct CallRecord {
    tw_status status = TW_OK;
    std::string errorText;

    /// Records a failure; false, for returning at once.
    bool fail(tw_status code, std::string text);
};

tw_status statusOf(ClientError error) noexcept;

/// "slot 0: no VST3 plug-in found at …; slot 2: …" for the slots that failed.
std::string failedSlotsText(const std::vector<FxSlotStatus>& statuses);

/// `value`, or "" for null.
std::string text(const char* value);
/// Copies `value` into `into` (`size` bytes, NUL included), cut to fit.
void copyText(const std::string& value, char* into, std::size_t size) noexcept;

/// The `count` events at `events` as a batch; none for a negative count,
/// null events or more than `most`.
std::optional<std::span<const MidiEvent>> midiBatch(const tw_midi_event* events, int count, std::size_t most) noexcept;

/// The transport is one the exchange blocks can carry.
bool transportHoldable(const tw_transport& transport) noexcept;

/// Sets the record's text, or none when there is no memory for it.
void keepText(CallRecord& record, const char* text) noexcept;

/// Runs `call` (true on success) on a handle with a CallRecord and an
/// adoptClientError() member that records the client's own error, turning
/// an exception into a failure with its text. The handle's status.
template <typename Handle, typename Call> tw_status guarded(Handle* handle, Call call) noexcept
{
    if (handle == nullptr)
        return TW_ERR_NULL_HANDLE;
    CallRecord& record = handle->record;
    try {
        record.status = TW_OK;
        record.errorText.clear();
        if (call())
            return record.status = TW_OK;
        if (record.status == TW_OK)
            handle->adoptClientError();
        if (record.status == TW_OK)
            record.status = TW_ERR_INTERNAL;
        return record.status;
    } catch (const std::bad_alloc&) {
        record.status = TW_ERR_NO_MEMORY;
        record.errorText.clear(); // no memory for a text
    } catch (const std::exception& error) {
        record.status = TW_ERR_INTERNAL;
        keepText(record, error.what());
    } catch (...) {
        record.status = TW_ERR_INTERNAL;
        keepText(record, "unknown error");
    }
    return record.status;
}

/// The int answer of the calls that return 1 or 0.
inline int asInt(tw_status status) noexcept { return status == TW_OK ? 1 : 0; }

} // namespace tidewell::capi
