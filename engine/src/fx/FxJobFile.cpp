/*
 * Writes a job as JSON text built by hand: the plain settings first, then the chain with its slots
 * in order. The string values of the job pass through one escaping routine, and optional fields
 * are left out rather than written empty. Writing to disk builds the whole text first and reports
 * any stream failure as one error message.
 */
#include "tidewell/FxJobFile.h"

#include "platform/FileSystem.h"
#include "rackrunner/exchange/FxProtocol.h"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace tidewell {

namespace {

void appendHex4(std::string& out, unsigned value)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u00";
    out += digits[(value >> 4) & 0xf];
    out += digits[value & 0xf];
}

void appendString(std::string& out, const std::string& text)
{
    out += '"';
    out += FxJobFile::escape(text);
    out += '"';
}

} // namespace

std::string FxJobFile::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass the test for
        // control characters below; as an unsigned value it does not.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        // JSON allows brackets inside strings, but escaping them means that no string value puts a
        // raw bracket into the text.
        case '[':
        case ']':
            appendHex4(out, byte);
            break;
        default:
            if (byte < 0x20)
                appendHex4(out, byte);
            else
                out += c; // UTF-8 bytes pass through unchanged
        }
    }
    return out;
}

std::string FxJobFile::toJson() const
{
    using namespace fxprotocol;
    // Gives the quoted name, a colon and a blank, which are the four extra characters reserved.
    // The name itself is not escaped, so it must not need it.
    auto key = [](std::string_view name) {
        std::string text;
        text.reserve(name.size() + 4);
        text.append(1, '"').append(name).append("\": ");
        return text;
    };
    // The numbers come first: the reader takes the first occurrence of each key.
    std::string out = "{\n  " + key(kJobSampleRate) + std::to_string(sampleRate) + ",\n  " + key(kJobBlockSize)
        + std::to_string(blockSize) + (offline ? ",\n  " + key(kJobOffline) + "1" : "");
    if (!transportBlock.empty()) {
        out += ",\n  " + key(kJobTransportBlock);
        appendString(out, transportBlock);
    }
    out += ",\n  " + key(kJobChain) + "[";
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Slot& slot = chain[i];
        // The comma goes in front of every slot but the first, so none is left hanging after the
        // last.
        out += i == 0 ? "\n    {" : ",\n    {";
        out += key(kSlotType);
        appendString(out, slot.type);
        out += ", " + key(kSlotPath);
        appendString(out, slot.path);
        out += ", " + key(kSlotPreset);
        appendString(out, slot.presetB64);
        if (!slot.pluginClass.empty()) {
            out += ", " + key(kSlotClass);
            appendString(out, slot.pluginClass);
        }
        out += ", " + key(kSlotBypass) + (slot.bypass ? "true}" : "false}");
    }
    out += chain.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

bool FxJobFile::writeTo(const std::string& path, std::string& error) const
{
    const std::string text = toJson();
    std::ofstream file(platform::filePath(path), std::ios::binary | std::ios::trunc);
    if (file)
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so a disk that fills up at the end shows in the test
    // below; left to the destructor, that failure would go unnoticed. A failed write may leave a
    // partial file.
    if (file)
        file.close();
    if (!file) {
        error = "cannot write job file " + path;
        return false;
    }
    return true;
}

} // namespace tidewell
