/*
 * Turns the client's slot lists, the job and the resolved classes into console lines and a JSON
 * report. Index i stands for the same slot in all of them, and the loops that combine them check
 * it against each list's length, so a list shorter than the chain does no harm.
 */
#include "tools/fxrender/ChainReport.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tidewell;

void ChainReport::printLatencies(
    const FxBridgeClient& client, const FxJobFile& job, const ChainClasses& classes, double sampleRate)
{
    const auto& latencies = client.slotLatencies();
    for (std::size_t i = 0; i < latencies.size() && i < job.chain.size(); ++i) {
        // The path is UTF-8 and must be decoded as such, or names with other than ASCII letters
        // come out garbled.
        const juce::String name = juce::File(juce::String::fromUTF8(job.chain[i].path.c_str())).getFileName();
        const BundleClass* used = classes.of(i);
        const std::string classText = used != nullptr ? " [" + used->describe() + "]" : std::string();
        std::printf("slot %zu %s%s%s: latency %d samples\n", i, name.toRawUTF8(), classText.c_str(),
            job.chain[i].bypass ? " (bypassed)" : "", latencies[i]);
    }
    // At 48000 Hz a latency of 480 samples prints as 10.00 ms; the rate must not be 0.
    std::printf(
        "total latency: %d samples (%.2f ms)\n", client.totalLatency(), client.totalLatency() * 1000.0 / sampleRate);
}

std::size_t ChainReport::reportFailedSlots(const FxBridgeClient& client, bool allowed)
{
    const auto& statuses = client.slotStatus();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i].failed())
            std::fprintf(
                stderr, "fxrender: %s: slot %zu: %s\n", allowed ? "warning" : "error", i, statuses[i].reason.c_str());
    }
    // The count is the client's own, not a tally of the lines printed above.
    return client.failedSlots();
}

JsonReport ChainReport::of(
    const FxBridgeClient& client, const FxJobFile& job, const ChainClasses& classes, const OutputWav& output)
{
    std::vector<JsonReport> slots;
    const auto& statuses = client.slotStatus();
    const auto& latencies = client.slotLatencies();
    // Walks the chain and not the statuses, so each slot of the job gets an entry. Without a
    // status the entry lacks "status" and "reason", without a latency it shows 0, and without a
    // known class it has no class fields.
    for (std::size_t i = 0; i < job.chain.size(); ++i) {
        JsonReport slot;
        slot.integer("slot", static_cast<std::int64_t>(i)).text("path", job.chain[i].path);
        if (i < statuses.size())
            slot.text("status", stateName(statuses[i].state)).text("reason", statuses[i].reason);
        slot.integer("latency", i < latencies.size() ? latencies[i] : 0);
        if (const BundleClass* used = classes.of(i))
            slot.text("class_name", used->name).text("class_id", used->classId);
        slots.push_back(slot);
    }
    JsonReport report;
    report.objects("slots", slots)
        .integer("total_latency", client.totalLatency())
        .number("peak", output.peak())
        .integer("clipped_samples", output.clippedSamples());
    return report;
}

// These texts become the "status" values of the JSON report, so rewording one changes what its
// readers see. The switch has no default label, which lets a compiler warn about a state that is
// added but not listed.
const char* ChainReport::stateName(FxSlotStatus::State state)
{
    switch (state) {
    case FxSlotStatus::State::loaded:
        return "loaded";
    case FxSlotStatus::State::unconfirmed:
        return "unconfirmed";
    case FxSlotStatus::State::bypassed:
        return "bypassed";
    case FxSlotStatus::State::notBuilt:
        return "not built";
    case FxSlotStatus::State::noDescription:
        return "no description";
    case FxSlotStatus::State::createFailed:
        return "create failed";
    case FxSlotStatus::State::instrument:
        return "instrument";
    }
    return "unknown";
}
