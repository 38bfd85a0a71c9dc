/*
 * Offers block calls on top of an FxBridgeClient: push() and pull() go to the waiting calls of its
 * channel, while process() runs whole buffers through the client's stream call.
 */
#include "tidewell/FxBlockPump.h"

#include "engine/src/fx/FxChannel.h"

#include <algorithm>

namespace tidewell {

bool FxBlockPump::push(const float* left, const float* right) { return channelOf(client).pushWaiting(left, right); }

bool FxBlockPump::pull(float* left, float* right) { return channelOf(client).pullWaiting(left, right); }

FxBridgeClient::TryPull FxBlockPump::tryPull(float* left, float* right)
{
    using TryPull = FxBridgeClient::TryPull;
    FxChannel& channel = channelOf(client);
    // Only a block that is in flight and not finished can lead to notYet. Otherwise pull()
    // decides, and its failure is the result.
    if (channel.ready() && channel.blocksInFlight() != 0 && !channel.outputAvailable()) {
        channel.pollReports();
        // Asked after the reports are read, so a bridge found to be no longer ready goes on to
        // pull() instead of being polled forever.
        if (channel.bridgeReady())
            return TryPull::notYet;
    }
    return pull(left, right) ? TryPull::block : TryPull::failed;
}

bool FxBlockPump::process(const float* inL, const float* inR, float* outL, float* outR, int frames)
{
    // Input and output have separate positions, because the stream may hand over and collect
    // pieces at different times.
    int given = 0;
    int taken = 0;
    return client.processStream(
        frames,
        [&](float* left, float* right, int count) {
            std::copy_n(inL + given, count, left);
            std::copy_n(inR + given, count, right);
            given += count;
            return true;
        },
        [&](const float* left, const float* right, int count) {
            std::copy_n(left, count, outL + taken);
            std::copy_n(right, count, outR + taken);
            taken += count;
            return true;
        });
}

} // namespace tidewell
