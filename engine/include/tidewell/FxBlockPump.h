#pragma once

#include "tidewell/FxBridgeClient.h"

namespace tidewell {

/// The waiting calls on one effect channel, for a thread that may block: a
/// test, a benchmark, or an engine that moves blocks off its audio thread.
/// An audio callback uses FxBridgeClient::pushNow and pullNow instead, and a
/// render of a whole stream FxBridgeClient::processStream. Every wait is
/// bounded by Settings::timeoutMs and ends at once when the bridge ends or
/// the cancel flag is raised; failures are recorded in the client (see its
/// error() and errorText()). Holds no state of its own.
class FxBlockPump {
public:
    explicit FxBlockPump(FxBridgeClient& client) noexcept
        : client(client)
    { }

    /// Writes one block of blockSize() frames per channel into the input ring,
    /// waiting for room. Fails at once when 8 blocks are already unpulled.
    bool push(const float* left, const float* right);

    /// Reads the next output block (blockSize() frames per channel), waiting for it.
    bool pull(float* left, float* right);

    /// Reads the next output block if it is there already, without waiting
    /// for one: a block, none yet, or a failure recorded in the client, such
    /// as no block in flight or the bridge having ended.
    FxBridgeClient::TryPull tryPull(float* left, float* right);

    /// Runs `frames` frames through the chain and returns as many, keeping up
    /// to maxInFlight blocks in the rings. A final partial block is padded with
    /// silence, so a continuous stream should come in whole blocks. Needs
    /// nothing in flight when called.
    bool process(const float* inL, const float* inR, float* outL, float* outR, int frames);

private:
    FxBridgeClient& client;
};

} // namespace tidewell
