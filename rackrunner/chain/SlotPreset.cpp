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
    // The static form is deprecated in JUCE 8 in favour of the extensions
    // visitor, which does the same for a VST3 instance.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    bool applied = juce::VST3PluginFormat::setStateFromVSTPresetFile(&instance, block);
#pragma GCC diagnostic pop
    if (applied) {
        std::cerr << "[JuceFxEngine] slot " << slot << " preset applied (vstpreset)" << std::endl;
        return;
    }
    instance.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    std::cerr << "[JuceFxEngine] slot " << slot << " preset applied (state)" << std::endl;
}
