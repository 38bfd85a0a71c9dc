#include "tools/scan/Vst3Probe.h"

#include "common/PluginLoadCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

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

} // namespace

bool Vst3Probe::run(const std::string& path, std::vector<PluginInfo>& found, std::string& error)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile(descriptions, juce::String::fromUTF8(path.c_str()));
    if (descriptions.isEmpty()) {
        error = PluginLoadCheck::vst3(path);
        if (error.empty())
            error = "not a loadable VST3 bundle";
        return false;
    }
    for (const auto* description : descriptions) {
        PluginInfo info = describe(*description, path);
        juce::String why;
        auto instance = format.createInstanceFromDescription(*description, kSampleRate, kBlockSize, why);
        if (instance == nullptr) {
            info.status = "failed";
            info.detail = "cannot instantiate: " + why.toStdString();
        } else {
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
