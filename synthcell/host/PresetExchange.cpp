/*
 * Passes preset text between the plug-in, a preset file and the shared exchange block. A
 * publication starts from a state freshly captured from the instrument, passes the size check and
 * is remembered, so that a later check can tell a changed state from an unchanged one. An applied
 * incoming preset is captured back, published and followed by the panic, which captures once more.
 * A start-up file has to be applied before the initial publication, or that publication shows the
 * state from before the file.
 */
#include "synthcell/host/PresetExchange.h"

#include "synthcell/host/HostLog.h"
#include "synthcell/host/INativeInstrument.h"
#include "synthcell/host/InstrumentExchangeBlock.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

bool publishable(const std::string& state)
{
    // A state of exactly kPresetCapacity bytes is refused too, the same bound that serviceIncoming
    // sets for incoming lengths.
    return !state.empty() && state.size() < InstrumentExchangeBlock::kPresetCapacity;
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

} // namespace

PresetExchange::PresetExchange(InstrumentExchangeBlock& b, INativeInstrument& i, std::uint32_t ch)
    : block(b)
    , instrument(i)
    , channel(ch)
{
    // Accepted presets are shorter than this, so the assign in serviceIncoming does not have to
    // allocate.
    incoming.reserve(InstrumentExchangeBlock::kPresetCapacity);
}

std::string PresetExchange::capture()
{
    instrument.captureState();
    return instrument.getSerializedState();
}

void PresetExchange::publish(const std::string& state)
{
    block.publishPreset(state.data(), static_cast<std::uint32_t>(state.size()));
    published = state;
}

void PresetExchange::applyPresetFile(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        hostLogFlushed("[synthcell] preset file open failed: %s\n", path.c_str());
        return;
    }
    // Stays -1 when the seek fails, and then nothing is applied; a short read applies nothing
    // either.
    std::int32_t size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = static_cast<std::int32_t>(std::ftell(file.get()));
    std::fseek(file.get(), 0, SEEK_SET);
    if (size > 0) {
        std::string text(static_cast<std::size_t>(size), '\0');
        if (std::fread(text.data(), 1, text.size(), file.get()) == text.size()) {
            instrument.loadSerializedState(text);
            hostLog("[synthcell] preset restored from %s (%ldB)\n", path.c_str(), static_cast<long>(size));
        }
    }
    file.reset();
    std::fflush(stdout);
}

void PresetExchange::publishInitial()
{
    std::string state = capture();
    if (publishable(state)) {
        publish(state);
        hostLogFlushed(
            "[synthcell] initial preset published ch=%u (%uB)\n", channel, static_cast<unsigned>(state.size()));
    }
    panic();
}

bool PresetExchange::serviceIncoming()
{
    std::uint32_t length = InstrumentExchangeBlock::loadAcquire(block.presetInLength);
    if (length == 0 || length >= InstrumentExchangeBlock::kPresetCapacity)
        return false;
    if (length < InstrumentExchangeBlock::kStubLimit) {
        // Cleared first: whoever reads the line finds the queue free already.
        InstrumentExchangeBlock::storeRelease(block.presetInLength, 0);
        hostLogFlushed("[synthcell] preset rejected ch=%u (stub %uB)\n", channel, length);
        return false;
    }
    // Copied out before the length goes to 0, because a zero length frees presetIn for the next
    // preset.
    incoming.assign(reinterpret_cast<const char*>(block.presetIn), length);
    InstrumentExchangeBlock::storeRelease(block.presetInLength, 0);
    instrument.loadSerializedState(incoming);
    hostLogFlushed("[synthcell] preset applied from SHM ch=%u (%uB)\n", channel, length);
    // The plug-in may word its state differently from the text it was given, so its own version is
    // published.
    std::string state = capture();
    if (publishable(state))
        publish(state);
    panic();
    return true;
}

void PresetExchange::republishCheck()
{
    std::string state = capture();
    if (!publishable(state) || state == published)
        return;
    publish(state);
    hostLogFlushed("[synthcell] preset republished ch=%u (%uB)\n", channel, static_cast<unsigned>(state.size()));
}

void PresetExchange::panic()
{
    constexpr std::uint32_t kSustainPedal = 64;
    constexpr std::uint32_t kAllNotesOff = 123;
    instrument.controlChange(0, kSustainPedal, 0);
    instrument.controlChange(0, kAllNotesOff, 0);
    for (std::uint32_t note = 0; note < 128; ++note)
        instrument.noteOff(0, note, 0);
    hostLogFlushed("[synthcell] panic after preset ch=%u\n", channel);
    // Releasing the pedal and the notes can alter the captured state; taking it as published keeps
    // republishCheck from sending that difference.
    std::string state = capture();
    if (!state.empty())
        published = state;
}
