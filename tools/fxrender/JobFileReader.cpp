/*
 * Loads a job file as JSON and copies the known members into a job struct. A file that cannot be
 * used at all (missing, not an object, no chain) is an error, while a single member of the wrong
 * type counts as absent. Relative paths start at the current directory.
 */
#include "tools/fxrender/JobFileReader.h"

#include <juce_core/juce_core.h>

using namespace tidewell;

namespace {

// A missing member and one that is not a string both give an empty string, so the caller cannot
// tell them apart.
std::string stringMember(const juce::var& object, const char* name)
{
    const juce::var& value = object[name];
    return value.isString() ? value.toString().toStdString() : std::string();
}

} // namespace

std::optional<FxJobFile> JobFileReader::read(const std::string& path, std::string& error)
{
    const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str())));
    if (!file.existsAsFile()) {
        error = "cannot read job file " + path + (file.isDirectory() ? ": it is a folder" : ": no such file");
        return std::nullopt;
    }
    juce::var root;
    const juce::Result parsed = juce::JSON::parse(file.loadFileAsString(), root);
    if (parsed.failed() || !root.isObject()) {
        error = "job file " + path + " is not a JSON object: " + parsed.getErrorMessage().toStdString();
        return std::nullopt;
    }
    FxJobFile job;
    // JSON may spell the number 48000 or 48000.0, so both kinds are accepted and converted through
    // double. Anything else leaves the struct's default in place.
    if (root["sample_rate"].isDouble() || root["sample_rate"].isInt())
        job.sampleRate = static_cast<std::uint32_t>(static_cast<double>(root["sample_rate"]));
    if (root["block_size"].isDouble() || root["block_size"].isInt())
        job.blockSize = static_cast<std::uint32_t>(static_cast<double>(root["block_size"]));
    const juce::Array<juce::var>* chain = root["fx_chain"].getArray();
    if (chain == nullptr) {
        error = "job file " + path + " names no effect chain (no \"fx_chain\" array)";
        return std::nullopt;
    }
    for (const juce::var& element : *chain) {
        // A skipped element takes no slot number: in ["x", {...}] the object becomes slot 0.
        if (!element.isObject())
            continue;
        FxJobFile::Slot slot;
        slot.type = stringMember(element, "type");
        slot.path = stringMember(element, "path");
        slot.presetB64 = stringMember(element, "preset_b64");
        slot.pluginClass = stringMember(element, "class");
        const juce::var& bypass = element["bypass"];
        slot.bypass = bypass.isBool() && static_cast<bool>(bypass);
        job.chain.push_back(std::move(slot));
    }
    // Tested after the loop, so that an array holding nothing but skipped elements is refused like
    // an empty one.
    if (job.chain.empty()) {
        error = "job file " + path + " has an empty effect chain (no plug-in in \"fx_chain\")";
        return std::nullopt;
    }
    return job;
}
