// libFuzzer target for the capture file between rackrunner and the engine:
// whatever slot and state rackrunner writes, the engine's parser reads the
// same slot and Base64 text back; and any text the parser accepts is a
// capture line whose Base64 decodes.
//
// Input: the first byte picks the side. Even: a 4-byte little-endian slot
// and the state bytes, written by rackrunner's writer. Odd: the rest is the
// file's text as the engine finds it.
#include "common/Base64.h"
#include "rackrunner/exchange/ControlCommands.h"
#include "tidewell/FxBridgeClient.h"
#include "tidewell/FxEditorControl.h"

#include "platform/Clock.h"

#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tidewell;

// Link stand-ins: nothing here sends commands or waits.
bool FxBridgeClient::sendCommand(std::int32_t, std::string_view, float) { return false; }
std::optional<int> FxBridgeClient::exitCode() { return std::nullopt; }
void platform::sleepMs(int) noexcept { }

namespace {

void writtenFileReadsBack(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return;
    std::int32_t slot;
    std::memcpy(&slot, data, 4);
    std::string state(reinterpret_cast<const char*>(data + 4), size - 4);
    auto parsed = FxEditorControl::parseCaptureFile(captureFileText(slot, state));
    check(parsed.has_value(), "the engine reads every capture file rackrunner writes");
    check(parsed->slot == slot, "the slot reads back");
    check(parsed->presetB64 == base64Encode(state), "the Base64 text reads back");
    std::string bytes;
    check(decodeBase64(parsed->presetB64, bytes) && bytes == state, "the state decodes back");
}

void acceptedTextIsACaptureLine(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = FxEditorControl::parseCaptureFile(text);
    if (!parsed)
        return;
    check(text.rfind("{\"slot\":", 0) == 0 && text.ends_with("\"}\n"), "an accepted file is one capture line");
    check(text.find(parsed->presetB64) != std::string::npos, "the Base64 text is taken from the file");
    std::string bytes;
    check(decodeBase64(parsed->presetB64, bytes), "accepted Base64 text decodes");
    auto again = FxEditorControl::parseCaptureFile(captureFileText(parsed->slot, bytes));
    check(again && again->slot == parsed->slot, "the same slot written again reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        writtenFileReadsBack(data + 1, size - 1);
    else
        acceptedTextIsACaptureLine(data + 1, size - 1);
    return 0;
}
