#include "rackrunner/chain/SlotPreset.h"

#include "common/Base64.h"

#include <iostream>

void applySlotPreset(juce::AudioPluginInstance& instance, const std::string& presetB64, std::size_t slot)
{
    if (presetB64.empty())
        return;
    std::string bytes;
    if (!decodeBase64(presetB64, bytes) || bytes.empty())
        return;
    juce::MemoryBlock block(bytes.data(), bytes.size());
    if (juce::VST3PluginFormat::setStateFromVSTPresetFile(&instance, block)) {
        std::cerr << "[JuceFxEngine] slot " << slot << " preset applied (vstpreset)" << std::endl;
        return;
    }
    instance.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    std::cerr << "[JuceFxEngine] slot " << slot << " preset applied (state)" << std::endl;
}
