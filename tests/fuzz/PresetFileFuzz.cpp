// libFuzzer target for the presets synthcell reads: the "--presetfile" file
// and the preset the engine leaves in the exchange block. Whatever the file
// holds, the instrument gets exactly its bytes (nothing for an empty file);
// whatever length the engine stores, only 100 to 65535 bytes are applied,
// stubs are cleared, oversized lengths stay, and a publication never exceeds
// the block.
//
// Input: the first byte picks the way (even: the file, odd: the block) and
// sets how much the instrument's state grows over what it was given; for the
// block, 4 little-endian bytes of length follow, then the preset's bytes.
#include "synthcell/host/INativeInstrument.h"
#include "synthcell/host/InstrumentExchangeBlock.h"
#include "synthcell/host/PresetExchange.h"

#include "ScratchFolder.h"

#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// An instrument whose state is the last text it loaded plus `growth` bytes.
class EchoInstrument : public INativeInstrument {
public:
    explicit EchoInstrument(std::size_t growth)
        : growth(growth)
    { }

    bool setup(double, std::uint32_t) override { return true; }
    void noteOn(std::uint32_t, std::uint32_t, float, std::int32_t) override { }
    void noteOff(std::uint32_t, std::uint32_t, std::int32_t) override { ++noteOffs; }
    void controlChange(std::uint32_t, std::uint32_t, std::uint32_t) override { }
    void programChange(std::uint32_t, std::uint32_t) override { }
    void pitchBend(std::uint32_t, std::uint32_t) override { }
    bool openGUI(NativeWindow) override { return false; }
    void closeGUI() override { }
    bool reload() override { return true; }
    bool prepareGUI(NativeWindow) override { return false; }
    bool attachView(NativeWindow) override { return false; }
    void guiIdle() override { }
    bool isGUIOpen() override { return false; }
    void captureState() override { captured = loads.empty() ? std::string() : loads.back() + std::string(growth, 's'); }
    void restoreState() override { }
    std::string getSerializedState() override { return captured; }
    void loadSerializedState(const std::string& text) override { loads.push_back(text); }
    void process(float*, float*, std::uint32_t) override { }
    void setTransport(const TransportRecord*) noexcept override { }
    NoteOffReach noteOffReach() const noexcept override { return NoteOffReach::everyChannel; }
    bool embedsEditorAtStartUp() const noexcept override { return false; }

    std::vector<std::string> loads;
    std::string captured;
    int noteOffs = 0;

private:
    std::size_t growth;
};

std::string presetPath;
std::unique_ptr<InstrumentExchangeBlock> block;

void fileBytesReachTheInstrument(const std::string& bytes, EchoInstrument& instrument, PresetExchange& presets)
{
    {
        std::ofstream file(presetPath, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    presets.applyPresetFile(presetPath);
    if (bytes.empty())
        check(instrument.loads.empty(), "an empty file applies nothing");
    else
        check(instrument.loads.size() == 1 && instrument.loads[0] == bytes, "the file's bytes are applied as they are");
    check(block->presetOutLength == 0 && block->presetInLength == 0, "the file does not touch the block");
}

void blockPresetIsTakenByItsLength(
    std::uint32_t length, const std::string& bytes, EchoInstrument& instrument, PresetExchange& presets)
{
    std::memcpy(block->presetIn, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof block->presetIn));
    block->presetInLength = length;
    presets.serviceIncoming();
    if (length == 0 || length >= InstrumentExchangeBlock::kPresetCapacity) {
        check(instrument.loads.empty() && block->presetInLength == length, "no length or too long: left alone");
        check(block->presetOutLength == 0, "nothing published");
        return;
    }
    check(block->presetInLength == 0, "a taken preset's length is cleared");
    if (length < InstrumentExchangeBlock::kStubLimit) {
        check(instrument.loads.empty() && block->presetOutLength == 0, "a stub is not applied");
        return;
    }
    check(instrument.loads.size() == 1
            && instrument.loads[0] == std::string(reinterpret_cast<const char*>(block->presetIn), length),
        "exactly the first `length` bytes are applied");
    check(instrument.noteOffs == 128, "an applied preset is followed by the panic");
    const std::string& state = instrument.captured;
    if (state.size() < InstrumentExchangeBlock::kPresetCapacity) {
        check(block->presetOutLength == state.size() && std::memcmp(block->presetOut, state.data(), state.size()) == 0,
            "the state after the preset is published");
    } else {
        check(block->presetOutLength == 0, "a state too long for the block is not published");
    }
    check(presets.lastPublished() == state, "the panic's capture is the last published state");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string folder = scratchFolder("presetfuzz");
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    presetPath = folder + "/instrument.preset";
    block = std::make_unique<InstrumentExchangeBlock>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::memset(block.get(), 0, sizeof(InstrumentExchangeBlock));
    EchoInstrument instrument(std::size_t(data[0] >> 1) * 600);
    PresetExchange presets(*block, instrument, 0);
    if (data[0] % 2 == 0) {
        fileBytesReachTheInstrument(
            std::string(reinterpret_cast<const char*>(data + 1), size - 1), instrument, presets);
        return 0;
    }
    if (size < 5)
        return 0;
    std::uint32_t length;
    std::memcpy(&length, data + 1, 4);
    blockPresetIsTakenByItsLength(
        length, std::string(reinterpret_cast<const char*>(data + 5), size - 5), instrument, presets);
    return 0;
}
