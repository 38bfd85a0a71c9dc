/*
 * Lists the audio classes of a VST3 bundle and picks the one a host should load. of() reads the
 * module info first and starts a probe child only when that yields no class, so a bundle with
 * usable module info is listed without loading the plug-in. The two selection functions then work
 * on that list, following the user's choice when there is one and their own default otherwise.
 */
#include "tools/scan/BundleClasses.h"

#include "common/Vst3ClassChoice.h"
#include "tidewell/Vst3ModuleInfo.h"
#include "tools/scan/ProbeRunner.h"

#include "platform/ExecutablePath.h"

#include <algorithm>

namespace {

// The result points into `classes`, so it is valid only while the caller's vector lives and stays
// unchanged.
const BundleClass* chosen(const std::vector<BundleClass>& classes, const std::string& choice)
{
    auto match = std::ranges::find_if(classes, [&](const BundleClass& candidate) {
        return Vst3ClassChoice::matches(choice, candidate.name, candidate.classId);
    });
    return match != classes.end() ? &*match : nullptr;
}

} // namespace

std::string BundleClass::describe() const { return classId.empty() ? name : name + " (class " + classId + ")"; }

std::vector<BundleClass> BundleClasses::of(const std::string& path, int timeoutMs)
{
    std::vector<BundleClass> classes;
    if (auto info = tidewell::Vst3ModuleInfo::read(path)) {
        for (const auto& audioClass : info->audioClasses())
            classes.push_back({ audioClass.name, audioClass.classId, audioClass.instrument });
        if (!classes.empty())
            return classes;
    }
    ProbeRunner probe(platform::executablePath(), timeoutMs);
    for (const PluginInfo& info : probe.scan({ path, "vst3" })) {
        // A class that could not be instantiated still has its name and kind.
        if (!info.name.empty())
            classes.push_back({ info.name, info.classId, info.kind == "instrument" });
    }
    return classes;
}

const BundleClass* BundleClasses::forEffectHost(const std::vector<BundleClass>& classes, const std::string& choice)
{
    // A choice that matches nothing gives null, not the default class, so a mistyped name is not
    // silently replaced by another plug-in.
    if (!choice.empty())
        return chosen(classes, choice);
    return classes.empty() ? nullptr : &classes.front();
}

const BundleClass* BundleClasses::forInstrumentHost(const std::vector<BundleClass>& classes, const std::string& choice)
{
    if (!choice.empty())
        return chosen(classes, choice);
    auto instrument = std::ranges::find_if(classes, &BundleClass::instrument);
    if (instrument != classes.end())
        return &*instrument;
    return classes.empty() ? nullptr : &classes.front();
}
