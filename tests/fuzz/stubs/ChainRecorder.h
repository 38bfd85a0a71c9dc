#pragma once
// What the fuzzing stand-ins of the effect chain and the GUI host were asked
// to do, and the state the chain hands out for a capture.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzstub {

struct QueuedCommand {
    std::uint32_t slot;
    std::int32_t op;
    std::int32_t width;
    std::int32_t height;
};

struct AnchorField {
    std::int32_t slot;
    char field;
    std::int32_t value;
};

class ChainRecorder {
public:
    static constexpr std::int32_t kCapture = 5;

    /// Starts a run: a capture's state is `state`, handed out on the poll
    /// after `pollsBeforeState` empty polls.
    void reset(std::string captureState, int pollsBeforeState)
    {
        queued.clear();
        anchors.clear();
        state = std::move(captureState);
        delay = pollsBeforeState;
        pending = false;
        delivered = false;
        written = false;
        request = 0;
    }

    void queue(std::uint32_t slot, std::int32_t op, std::int32_t width, std::int32_t height)
    {
        queued.push_back({ slot, op, width, height });
    }

    /// A capture carries no size; its request number is what a take must name.
    std::uint64_t queueCapture(std::uint32_t slot)
    {
        queued.push_back({ slot, kCapture, 0, 0 });
        pending = true;
        delivered = false;
        pendingSlot = slot;
        polls = 0;
        return ++request;
    }

    void anchor(std::int32_t slot, char field, std::int32_t value) { anchors.push_back({ slot, field, value }); }

    // Only the pending capture of that slot produces bytes, and only for its
    // own request (or for any request, as the chain allows).
    std::string take(std::uint32_t slot, std::uint64_t asked)
    {
        if (!pending || slot != pendingSlot || (asked != 0 && asked != request) || polls++ < delay)
            return {};
        pending = false;
        delivered = !state.empty();
        if (delivered) {
            written = true;
            writtenSlot = slot;
        }
        return state;
    }

    std::vector<QueuedCommand> queued;
    std::vector<AnchorField> anchors;
    std::string state;
    int delay = 0;
    int polls = 0;
    bool pending = false;
    bool delivered = false; ///< the last capture received non-empty bytes
    bool written = false; ///< some capture of the run received them
    std::uint32_t writtenSlot = 0; ///< the slot of the latest such capture
    std::uint32_t pendingSlot = 0;
    std::uint64_t request = 0;
};

inline ChainRecorder chain;

} // namespace fuzzstub
