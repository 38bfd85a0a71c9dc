/*
 * Runs the control side of the exchange: it takes command records out of the shared ring, copies
 * each one and frees its slot before acting on it. Anchor words go to the GUI host and editor
 * words are queued on the engine. A capture is also queued, but then this thread polls for the
 * state and writes the file itself, so later commands wait in the ring meanwhile. The run flag and
 * the bridge state are asked again during both loops, so either one can end the work.
 */
#include "rackrunner/exchange/ControlCommands.h"

#include "common/Base64.h"
#include "rackrunner/chain/EditorSlot.h"
#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"

#include "platform/Clock.h"
#include "platform/FileWrite.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>

namespace {

struct EditorWord {
    std::string_view word;
    EditorOp op;
};

constexpr EditorWord kEditorWords[] = {
    { fxprotocol::kEditorOpen, EditorOp::Open },
    { fxprotocol::kEditorClose, EditorOp::Close },
    { fxprotocol::kEditorShow, EditorOp::Show },
    { fxprotocol::kEditorHide, EditorOp::Hide },
    { fxprotocol::kEditorResize, EditorOp::Resize },
    { fxprotocol::kEditorCapture, EditorOp::Capture },
};

// Truncation toward zero; values an int cannot hold are clamped, NaN gives 0.
std::int32_t truncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float this limit is 2147483648, since a float cannot hold 2147483647. The comparison
    // therefore catches the first value for which the cast below would be undefined.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

bool bridgeReady(FxExchangeBlock& view) { return shared::loadAcquire(view.bridgeState) == fxprotocol::kBridgeReady; }
bool runRequested(FxExchangeBlock& view) { return shared::loadAcquire(view.runFlag) != 0; }

// Waits for the state that belongs to `request`, at most 300 polls of 10 ms, about 3 seconds. An
// empty state leaves the existing file untouched, whether the polls ran out or the run ended.
void runCapture(
    FxExchangeBlock& view, JuceFxEngine& engine, std::int32_t slot, std::uint64_t request, const std::string& jobPath)
{
    // An earlier capture file stays until a whole new one replaces it, so a
    // capture that fails never loses the state saved before.
    std::string path = fxprotocol::captureFilePath(jobPath);
    std::string state;
    for (int attempt = 0; attempt < 300; ++attempt) {
        platform::sleepMs(10);
        if (!runRequested(view) || !bridgeReady(view))
            break;
        state = engine.takeCapturedState(static_cast<std::uint32_t>(slot), request);
        if (!state.empty())
            break;
    }
    auto slotNumber = static_cast<std::uint32_t>(slot);
    if (state.empty()) {
        std::cerr << "[JuceFxLoop] capture slot=" << slotNumber << " rỗng — plugin không có state" << std::endl;
        return;
    }
    std::string text = captureFileText(slot, state);
    std::string reason;
    if (!platform::writeWholeFile(path, text, reason)) {
        std::cerr << "[JuceFxLoop] capture slot=" << slotNumber << " not written — " << reason << std::endl;
        return;
    }
    // The same line with an empty state is the frame alone, so the difference is the Base64 part.
    // For slot 2 and 3 state bytes that is 31 - 27 = 4.
    std::size_t base64Length = text.size() - captureFileText(slot, {}).size();
    std::cerr << "[JuceFxLoop] capture slot=" << slotNumber << " -> " << path << " (" << state.size() << " bytes, "
              << base64Length << " b64)" << std::endl;
}

// The field ('x', 'y', 'w' or 'h') an anchor word names; 0 for another word.
char anchorField(std::string_view name)
{
    for (std::string_view word : fxprotocol::kAnchorWords) {
        if (name == word)
            return word.back();
    }
    return 0;
}

void executeCommand(const FxCommand& command, const char* name, FxExchangeBlock& view, JuceFxGuiHost& guiHost,
    JuceFxEngine& engine, const std::string& jobPath)
{
    if (!std::string_view(name).starts_with(fxprotocol::kEditorPrefix))
        return;
    // Anchor words share the editor prefix, so they are sorted out first; their value is a plain
    // coordinate and must not be unpacked as a size.
    if (char field = anchorField(name)) {
        std::int32_t coordinate = truncateToInt(command.value);
        guiHost.setAnchorField(command.slot, field, coordinate);
        return;
    }
    auto slotNumber = static_cast<std::uint32_t>(command.slot);
    for (const auto& editorWord : kEditorWords) {
        if (name != editorWord.word)
            continue;
        // For example 3277400 is 800 * 4096 + 600 and gives 800 by 600; a value of 0 gives 0 by 0.
        fxprotocol::EditorSize size = fxprotocol::unpackEditorSize(command.value);
        bool capture = editorWord.op == EditorOp::Capture;
        std::uint64_t request = 0;
        if (capture)
            request = engine.queueCapture(slotNumber);
        else
            engine.queueEditorCommand(slotNumber, static_cast<std::int32_t>(editorWord.op), size.width, size.height);
        std::cerr << "[JuceFxLoop] ctrl " << name << " slot=" << slotNumber << " w=" << size.width
                  << " h=" << size.height << std::endl;
        if (capture)
            runCapture(view, engine, command.slot, request, jobPath);
        return;
    }
    std::cerr << "[JuceFxLoop] ctrl ed.* lạ: " << name << " slot=" << slotNumber << std::endl;
}

} // namespace

std::string captureFileText(std::int32_t slot, const std::string& stateBytes)
{
    using namespace fxprotocol;
    return std::string(kCaptureHead) + std::to_string(slot) + std::string(kCaptureMiddle) + base64Encode(stateBytes)
        + std::string(kCaptureTail);
}

void runControlCommands(FxExchangeBlock& view, JuceFxGuiHost& guiHost, JuceFxEngine& engine, const std::string& jobPath)
{
    if (!runRequested(view))
        return;
    bool outOfRange = false;
    while (bridgeReady(view)) {
        for (;;) {
            // Relaxed is enough for a counter that only this side writes. The acquire on cmdWrite
            // makes the records published before it visible.
            std::uint32_t read = std::atomic_ref<std::uint32_t>(view.cmdRead).load(std::memory_order_relaxed);
            std::uint32_t write = shared::loadAcquire(view.cmdWrite);
            if (!(read < write))
                break;
            // More than a ring's worth unconsumed is an engine out of step
            // (or a torn counter): replaying old records up to 2^32 times
            // would be no better. Nothing is read until the counters are sane.
            if (write - read > FxExchangeBlock::kCommandSlots) {
                if (!std::exchange(outOfRange, true))
                    std::cerr << "[JuceFxLoop] command counters out of range: cmdWrite=" << write << " cmdRead=" << read
                              << " — reading no commands until they are sane" << std::endl;
                break;
            }
            outOfRange = false;
            // Copied while the slot is still ours: once cmdRead advances, the engine may overwrite
            // the record.
            FxCommand command = view.commandRecord(read);
            // A name may fill all 16 bytes without a terminator, hence the extra byte.
            char name[17];
            std::memcpy(name, command.name, 16);
            name[16] = 0;
            // Published before the command runs, so a long capture does not keep its slot
            // occupied.
            shared::publishIncrement(view.cmdRead);
            executeCommand(command, name, view, guiHost, engine, jobPath);
        }
        platform::sleepMs(2);
        if (!runRequested(view))
            return;
    }
}
