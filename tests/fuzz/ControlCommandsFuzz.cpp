// libFuzzer target for the bridge's control commands: any command records an
// engine writes into the ring are decoded into the right editor commands and
// anchor fields, each record exactly once, and a capture writes exactly the
// capture line of the state it got.
//
// Input: one byte of polls before a capture's state appears, one byte of
// state length and the state bytes, then raw 24-byte FxCommand records as
// they lie in shared memory. The control thread runs on the fuzzing thread;
// the stand-in sleep plays the engine, refilling the ring as it drains.
#include "rackrunner/exchange/ControlCommands.h"

#include "ChainRecorder.h"
#include "ScratchFolder.h"
#include "rackrunner/chain/JuceFxEngine.h"
#include "rackrunner/editors/JuceFxGuiHost.h"

#include "platform/Clock.h"

#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct EngineSide {
    FxExchangeBlock* block = nullptr;
    std::vector<FxCommand> records;
    std::size_t sent = 0;
    int sleeps = 0;

    // Writes records while the ring has room, as an engine does.
    void refill()
    {
        while (sent < records.size()
            && shared::loadAcquire(block->cmdWrite) - shared::loadAcquire(block->cmdRead)
                < FxExchangeBlock::kCommandSlots) {
            block->commandRecord(shared::loadAcquire(block->cmdWrite)) = records[sent++];
            shared::publishIncrement(block->cmdWrite);
        }
        if (sent == records.size() && shared::loadAcquire(block->cmdRead) == shared::loadAcquire(block->cmdWrite))
            shared::storeRelease(block->runFlag, 0);
    }
};

EngineSide engineSide;
std::string jobPath;
std::ostringstream logText;

std::string nameOf(const FxCommand& record)
{
    std::string_view name(record.name, sizeof record.name);
    return std::string(name.substr(0, std::min(name.find('\0'), name.size())));
}

int editorOp(const std::string& name)
{
    static const char* const kWords[] = { "ed.open", "ed.close", "ed.show", "ed.hide", "ed.resize", "ed.capture" };
    for (int op = 0; op < 6; ++op) {
        if (name == kWords[op])
            return op;
    }
    return -1;
}

// The packed size the record's value stands for, from its definition:
// round(value) = width·4096 + height with the height below 4096.
void checkPackedSize(float value, std::int32_t width, std::int32_t height)
{
    check(width >= 0 && height >= 0 && height < 4096, "packed size out of range");
    double rounded = std::floor(static_cast<double>(value) + 0.5);
    if (!(value > 0.0f) || rounded >= 2147483647.0) {
        check(width == 0 && height == 0, "a value that is no packed size gives 0 x 0");
        return;
    }
    check(static_cast<double>(width) * 4096 + height == rounded, "width·4096 + height is the rounded value");
}

void checkCoordinate(float value, std::int32_t coordinate)
{
    double expected = std::isnan(value) ? 0.0 : std::trunc(static_cast<double>(value));
    expected = std::clamp(expected, -2147483648.0, 2147483647.0);
    check(coordinate == expected, "an anchor coordinate is the value truncated toward zero");
}

// Walks the records in ring order against what the stand-ins saw.
void checkDecoding(const std::vector<FxCommand>& records)
{
    std::size_t queued = 0;
    std::size_t anchors = 0;
    std::size_t logAt = 0;
    const std::string text = logText.str();
    for (const auto& record : records) {
        std::string name = nameOf(record);
        if (name.rfind("ed.", 0) != 0)
            continue;
        if (name.size() == 5 && name[3] == 'r' && std::strchr("xywh", name[4]) != nullptr) {
            check(anchors < fuzzstub::chain.anchors.size(), "every anchor word sets a field");
            const auto& field = fuzzstub::chain.anchors[anchors++];
            check(field.slot == record.slot && field.field == name[4], "anchor slot and letter");
            checkCoordinate(record.value, field.value);
            continue;
        }
        auto slotNumber = std::to_string(static_cast<std::uint32_t>(record.slot));
        int op = editorOp(name);
        if (op < 0) {
            logAt = text.find("[JuceFxLoop] ctrl ed.* lạ: " + name + " slot=" + slotNumber + "\n", logAt);
            check(logAt != std::string::npos, "an unknown ed. word is logged");
            continue;
        }
        check(queued < fuzzstub::chain.queued.size(), "every editor word is queued");
        const auto& command = fuzzstub::chain.queued[queued++];
        check(command.slot == static_cast<std::uint32_t>(record.slot) && command.op == op, "queued slot and op");
        std::string line = "[JuceFxLoop] ctrl " + name + " slot=" + slotNumber + " w=";
        logAt = text.find(line, logAt);
        check(logAt != std::string::npos, "every editor word has its ctrl line");
        int width = -1;
        int height = -1;
        check(std::sscanf(text.c_str() + logAt + line.size(), "%d h=%d\n", &width, &height) == 2, "ctrl line sizes");
        checkPackedSize(record.value, width, height);
        if (op != fuzzstub::ChainRecorder::kCapture)
            check(command.width == width && command.height == height, "the ctrl line carries what was queued");
        logAt += line.size();
    }
    check(queued == fuzzstub::chain.queued.size(), "nothing else is queued");
    check(anchors == fuzzstub::chain.anchors.size(), "no other anchor field is set");
}

// The capture file holds the line of the latest capture that got bytes (a
// capture without bytes leaves it), or is absent when none did.
void checkCaptureFile()
{
    std::ifstream file(fxprotocol::captureFilePath(jobPath), std::ios::binary);
    if (!fuzzstub::chain.written) {
        check(!file, "no capture file without captured bytes");
        return;
    }
    check(static_cast<bool>(file), "captured bytes give a capture file");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto slot = static_cast<std::int32_t>(fuzzstub::chain.writtenSlot);
    check(text == captureFileText(slot, fuzzstub::chain.state), "the capture file holds the capture line");
}

} // namespace

void platform::sleepMs(int) noexcept
{
    check(++engineSide.sleeps < 1000000, "the control thread keeps sleeping after the engine stopped");
    engineSide.refill();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string folder = scratchFolder("ctrlfuzz");
    jobPath = folder + "/job.json";
    std::cerr.rdbuf(logText.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    int delay = data[0] % 8;
    std::size_t stateLength = std::min<std::size_t>(data[1], size - 2);
    std::string state(reinterpret_cast<const char*>(data + 2), stateLength);
    std::size_t at = 2 + stateLength;

    std::vector<FxCommand> records((size - at) / sizeof(FxCommand));
    if (!records.empty())
        std::memcpy(records.data(), data + at, records.size() * sizeof(FxCommand));

    auto block = std::make_unique<FxExchangeBlock>();
    std::memset(block.get(), 0, sizeof(FxExchangeBlock));
    block->magic = FxExchangeBlock::kMagic;
    block->runFlag = 1;
    block->bridgeState = 1;
    engineSide = { block.get(), records, 0, 0 };
    fuzzstub::chain.reset(state, delay);
    logText.str({});
    std::filesystem::remove(fxprotocol::captureFilePath(jobPath));
    engineSide.refill();

    JuceFxGuiHost guiHost;
    JuceFxEngine engine;
    runControlCommands(*block, guiHost, engine, jobPath);

    check(engineSide.sent == records.size() && block->cmdRead == records.size(), "every record is read once");
    checkDecoding(records);
    checkCaptureFile();
    return 0;
}
