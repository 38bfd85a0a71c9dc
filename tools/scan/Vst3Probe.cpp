/*
 * Lets JUCE list the classes of a VST3 bundle, instantiates each and records what the instance
 * reports. run() fetches the bundle's class ids once and pairs them with JUCE's descriptions
 * through the unique id, since a description holds that number and not the id's text. A class that
 * cannot be instantiated stays in `found` as "failed", so run() returns true as soon as the bundle
 * lists a class, even if none of them works.
 */
#include "tools/scan/Vst3Probe.h"

#include "common/PluginLoadCheck.h"
#include "common/Vst3ClassChoice.h"
#include "tidewell/Vst3ModuleInfo.h"
#include "tools/scan/Vst3FactoryClasses.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

// The reported latency holds for this rate and block size, which both the creation and the
// preparation of an instance use.
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;

PluginInfo describe(const juce::PluginDescription& description, const std::string& path)
{
    PluginInfo info;
    info.path = path;
    info.format = "vst3";
    info.name = description.name.toStdString();
    info.vendor = description.manufacturerName.toStdString();
    info.version = description.version.toStdString();
    info.kind = description.isInstrument ? "instrument" : "effect";
    info.inputs = description.numInputChannels;
    info.outputs = description.numOutputChannels;
    return info;
}

/// The bundle's class ids: from its module info, else from its factory.
std::vector<std::string> classIds(const std::string& path)
{
    std::vector<std::string> ids;
    if (auto info = tidewell::Vst3ModuleInfo::read(path)) {
        for (const auto& audioClass : info->audioClasses())
            ids.push_back(audioClass.classId);
    }
    // Reading the factory loads the library, so it is left for bundles whose module info is absent
    // or lists no audio class.
    return ids.empty() ? Vst3FactoryClasses::read(path) : ids;
}

/// The id of the class JUCE describes: the one its unique id is made from.
std::string classIdOf(const juce::PluginDescription& description, const std::vector<std::string>& ids)
{
    for (const std::string& id : ids) {
        // Without a match the id stays empty, which the reports treat as unknown.
        if (Vst3ClassChoice::juceUniqueId(id) == description.uniqueId)
            return id;
    }
    return {};
}

} // namespace

bool Vst3Probe::run(const std::string& path, std::vector<PluginInfo>& found, std::string& error)
{
    // Declared first so that it is destroyed last: JUCE's message handling has to outlive the
    // format and the instances.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile(descriptions, juce::String::fromUTF8(path.c_str()));
    if (descriptions.isEmpty()) {
        // Asks for a more exact reason, with a general text when the check finds none.
        error = PluginLoadCheck::vst3(path);
        if (error.empty())
            error = "not a loadable VST3 bundle";
        return false;
    }
    const std::vector<std::string> ids = classIds(path);
    for (const auto* description : descriptions) {
        PluginInfo info = describe(*description, path);
        info.classId = classIdOf(*description, ids);
        juce::String why;
        auto instance = format.createInstanceFromDescription(*description, kSampleRate, kBlockSize, why);
        if (instance == nullptr) {
            info.status = "failed";
            info.detail = "cannot instantiate: " + why.toStdString();
        } else {
            // Comes before the latency is read, since a plug-in may work that out from the rate
            // and block size it is given.
            instance->prepareToPlay(kSampleRate, kBlockSize);
            // A bundle's description carries its channel counts only once a
            // class has been instantiated.
            info.inputs = instance->getTotalNumInputChannels();
            info.outputs = instance->getTotalNumOutputChannels();
            info.latency = instance->getLatencySamples();
            info.parameters = instance->getParameters().size();
            instance->releaseResources();
        }
        found.push_back(info);
    }
    return true;
}
