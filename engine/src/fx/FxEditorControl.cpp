/*
 * Turns editor requests into slot commands on the bridge client, each carrying one float, so a
 * width and height are packed into a single value and an anchor goes out as four commands. A
 * capture comes back through a file instead: the old file is removed, the command is sent, and the
 * path is polled until text can be read. That text is parsed strictly and accepted only when it
 * names the slot that was asked for.
 */
#include "tidewell/FxEditorControl.h"

#include "platform/FileSystem.h"

#include "tidewell/FxBridgeClient.h"

#include "platform/Clock.h"
#include "rackrunner/exchange/FxProtocol.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tidewell {

namespace {

// Serves both as the sleep between two looks for the capture file and as the step in which the
// waited time is counted.
constexpr int kPollMs = 10;

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
        || c == '=';
}

// Empty only when the file cannot be opened; a file without content gives an empty string. Binary
// mode keeps the bytes as they are on disk.
std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream file(platform::filePath(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

} // namespace

FxEditorControl::FxEditorControl(FxBridgeClient& client, std::string jobPath)
    : client(client)
    , jobPath(std::move(jobPath))
{ }

bool FxEditorControl::open(std::int32_t slot, std::int32_t width, std::int32_t height)
{
    return sendSized(slot, fxprotocol::kEditorOpen, width, height);
}

bool FxEditorControl::close(std::int32_t slot) { return client.sendCommand(slot, fxprotocol::kEditorClose, 0.0f); }
bool FxEditorControl::show(std::int32_t slot) { return client.sendCommand(slot, fxprotocol::kEditorShow, 0.0f); }
bool FxEditorControl::hide(std::int32_t slot) { return client.sendCommand(slot, fxprotocol::kEditorHide, 0.0f); }

bool FxEditorControl::resize(std::int32_t slot, std::int32_t width, std::int32_t height)
{
    return sendSized(slot, fxprotocol::kEditorResize, width, height);
}

// The first command that fails stops the rest, but those before it have gone out already: if y is
// refused, x has been sent and width and height have not.
bool FxEditorControl::setAnchor(
    std::int32_t slot, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    // Whole numbers of this size are exact in a float.
    return client.sendCommand(slot, fxprotocol::kAnchorX, static_cast<float>(x))
        && client.sendCommand(slot, fxprotocol::kAnchorY, static_cast<float>(y))
        && client.sendCommand(slot, fxprotocol::kAnchorWidth, static_cast<float>(width))
        && client.sendCommand(slot, fxprotocol::kAnchorHeight, static_cast<float>(height));
}

std::optional<FxEditorControl::Capture> FxEditorControl::capture(std::int32_t slot, int timeoutMs)
{
    // rackrunner deletes the old file itself, but only once it reads the
    // command; removing it here keeps a stale file from being taken as new.
    std::string path = captureFilePath();
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing.
    std::filesystem::remove(platform::filePath(path), ignored);
    if (!client.sendCommand(slot, fxprotocol::kEditorCapture, 0.0f))
        return std::nullopt;
    // The file appears whole (it is renamed into place), so the first read
    // that finds it has all of it.
    for (int waited = 0; waited <= timeoutMs; waited += kPollMs) {
        // Time is counted in sleeps, not by the clock. With a timeout of 25 ms the file is looked
        // for at 0, 10 and 20 ms, and the call gives up after the third sleep; a timeout of 0
        // still looks once.
        if (auto text = readWholeFile(path)) {
            auto parsed = parseCaptureFile(*text);
            // Text that does not parse, or that names another slot, ends the wait at once, since a
            // file that appears whole will not improve with another read.
            if (parsed && parsed->slot == slot)
                return parsed;
            return std::nullopt;
        }
        if (client.exitCode())
            return std::nullopt; // rackrunner has gone and will not write it
        platform::sleepMs(kPollMs);
    }
    return std::nullopt;
}

std::optional<float> FxEditorControl::packSize(std::int32_t width, std::int32_t height)
{
    return fxprotocol::packEditorSize(width, height);
}

std::string FxEditorControl::captureFilePathFor(const std::string& jobPath)
{
    return fxprotocol::captureFilePath(jobPath);
}

std::optional<FxEditorControl::Capture> FxEditorControl::parseCaptureFile(const std::string& text)
{
    const std::string_view head = fxprotocol::kCaptureHead;
    const std::string_view middle = fxprotocol::kCaptureMiddle;
    const std::string_view tail = fxprotocol::kCaptureTail;
    // The length is tested first, with room for at least one digit, so that the subtraction for
    // the tail cannot wrap below zero.
    if (text.size() < head.size() + 1 + middle.size() + tail.size() || text.compare(0, head.size(), head) != 0
        || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    std::size_t at = head.size();
    Capture capture;
    bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    std::size_t digitsFrom = at;
    std::int64_t slot = 0;
    // At most ten digits are taken, so the sum stays below 10,000,000,000 and cannot overflow 64
    // bits before it is compared with the limit.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digitsFrom < 10)
        slot = slot * 10 + (text[at++] - '0');
    // rackrunner writes any i32 slot it is sent, down to -2147483648.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    if (at == digitsFrom || slot > limit || text.compare(at, middle.size(), middle) != 0)
        return std::nullopt;
    // The sign is applied in 64 bits because 2147483648, the magnitude of the lowest slot, does
    // not fit a positive i32.
    capture.slot = static_cast<std::int32_t>(negative ? -slot : slot);
    at += middle.size();
    std::size_t end = text.size() - tail.size();
    // The length test above allowed for one digit only. With more digits the middle may reach into
    // the tail, and the subtraction below would then wrap.
    if (end < at)
        return std::nullopt;
    capture.presetB64 = text.substr(at, end - at);
    for (char c : capture.presetB64) {
        if (!isBase64Character(c))
            return std::nullopt;
    }
    return capture;
}

// Nothing is sent when the size cannot be packed; the caller gets the same false as for a refused
// command.
bool FxEditorControl::sendSized(std::int32_t slot, std::string_view word, std::int32_t width, std::int32_t height)
{
    auto value = packSize(width, height);
    return value && client.sendCommand(slot, word, *value);
}

} // namespace tidewell
