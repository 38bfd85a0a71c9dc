/*
 * Assembles the chain in a fixed order: the slots of the job file, then the plug-ins of the
 * command line appended, then the options that address a slot by its index. The index counts over
 * the joined chain, so with two slots in the job file the first plug-in of the command line is
 * slot 2. The first step that does not give kOk ends the build and leaves the job partly filled.
 */
#include "tools/fxrender/ChainJob.h"

#include "common/Base64.h"
#include "tools/common/PluginByName.h"
#include "tools/common/UserPath.h"
#include "tools/fxrender/JobFileReader.h"

#include <string>
#include <utility>

using namespace tidewell;

namespace {

/// "--preset names slot 3 of a chain of 2".
std::string outsideTheChain(const char* option, int slot, int slots)
{
    return std::string(option) + " names slot " + std::to_string(slot) + " of a chain of " + std::to_string(slots);
}

} // namespace

int ChainJob::build(const FxRenderOptions& options, FxJobFile& job, ToolMessages& messages)
{
    if (!options.jobPath.empty()) {
        if (int code = readJobFile(options.jobPath, job, messages); code != FxRenderOptions::kOk)
            return code;
    }
    for (const std::string& plugin : options.plugins) {
        FxJobFile::Slot slot;
        slot.path = UserPath::resolve(PluginByName::resolve(plugin, "vst3")).getFullPathName().toStdString();
        job.chain.push_back(std::move(slot));
    }
    if (int code = applyPresets(options, job, messages); code != FxRenderOptions::kOk)
        return code;
    return applyClassesAndBypass(options, job, messages);
}

int ChainJob::readJobFile(const std::string& path, FxJobFile& job, ToolMessages& messages)
{
    std::string error;
    auto fromFile = JobFileReader::read(path, error);
    if (!fromFile)
        return messages.fail(FxRenderOptions::kInputUnreadable, error);
    // Only the chain is taken over; the other fields of the job stay as the caller set them.
    job.chain = std::move(fromFile->chain);
    for (FxJobFile::Slot& slot : job.chain)
        slot.path = PluginByName::absolute(slot.path); // as on the command line: from the current folder
    return FxRenderOptions::kOk;
}

int ChainJob::applyPresets(const FxRenderOptions& options, FxJobFile& job, ToolMessages& messages)
{
    const auto slots = static_cast<int>(job.chain.size());
    for (const auto& [slot, preset] : options.presets) {
        // Slots count from 0: a chain of 2 takes 0 and 1, and 2 is refused before it is used as an
        // index.
        if (slot >= slots)
            return messages.fail(FxRenderOptions::kBadCommandLine, outsideTheChain("--preset", slot, slots));
        job.chain[static_cast<std::size_t>(slot)].presetB64 = preset;
    }
    // Runs after the command line has replaced presets, so a broken one in the job file does not
    // matter once --preset overrides it. An empty preset passes as none given, while text that
    // decodes to no bytes is refused.
    for (std::size_t i = 0; i < job.chain.size(); ++i) {
        std::string bytes;
        const std::string& preset = job.chain[i].presetB64;
        if (!preset.empty() && (!decodeBase64(preset, bytes) || bytes.empty()))
            return messages.fail(
                options.jobPath.empty() ? FxRenderOptions::kBadCommandLine : FxRenderOptions::kInputUnreadable,
                "the preset of slot " + std::to_string(i) + " is not Base64 text");
    }
    return FxRenderOptions::kOk;
}

int ChainJob::applyClassesAndBypass(const FxRenderOptions& options, FxJobFile& job, ToolMessages& messages)
{
    const auto slots = static_cast<int>(job.chain.size());
    // Replaces the class from the job file; slots not named here keep theirs.
    for (const auto& [slot, pluginClass] : options.classes) {
        if (slot >= slots)
            return messages.fail(FxRenderOptions::kBadCommandLine, outsideTheChain("--class", slot, slots));
        job.chain[static_cast<std::size_t>(slot)].pluginClass = pluginClass;
    }
    // Bypass is only switched on here, so a slot that the job file bypasses stays bypassed.
    for (int slot : options.bypassed) {
        if (slot >= slots)
            return messages.fail(FxRenderOptions::kBadCommandLine, outsideTheChain("--bypass", slot, slots));
        job.chain[static_cast<std::size_t>(slot)].bypass = true;
    }
    return FxRenderOptions::kOk;
}
