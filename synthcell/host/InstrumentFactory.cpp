/*
 * Picks one of two loaders by plug-in format and returns the instrument only once its plug-in has
 * loaded. Both pass the channel and offline mode to a new back-end before loading; a back-end
 * whose load fails is destroyed on return. They differ in whether setup comes before or after
 * loadPlugin, so they cannot share one sequence.
 */
#include "synthcell/host/InstrumentFactory.h"

#include "synthcell/vst2/Vst2Instrument.h"
#include "synthcell/vst3/Vst3Instrument.h"

namespace {

std::unique_ptr<INativeInstrument> loadVst3(const StartupSettings& settings)
{
    auto instrument = std::make_unique<Vst3Instrument>();
    instrument->setChannel(settings.channel);
    instrument->setOffline(settings.offline);
    instrument->setClassChoice(settings.pluginClass);
    // The VST3 back-end only stores the settings; loading uses them.
    instrument->setup(settings.sampleRate, settings.blockSize);
    if (!instrument->loadPlugin(settings.pluginPath, settings.sampleRate))
        return nullptr;
    return instrument;
}

// The VST2 back-end loads first and then runs its start sequence in setup.
std::unique_ptr<INativeInstrument> loadVst2(const StartupSettings& settings)
{
    auto instrument = std::make_unique<Vst2Instrument>();
    instrument->setChannel(settings.channel);
    instrument->setOffline(settings.offline);
    if (!instrument->loadPlugin(settings.pluginPath, settings.sampleRate))
        return nullptr;
    instrument->setup(settings.sampleRate, settings.blockSize);
    return instrument;
}

} // namespace

std::unique_ptr<INativeInstrument> loadInstrument(const StartupSettings& settings)
{
    switch (settings.format) {
    case tidewell::PluginFormat::vst2:
        return loadVst2(settings);
    case tidewell::PluginFormat::vst3:
        break;
    }
    // Reached for vst3 and for a value outside the enum, so every path returns a result.
    return loadVst3(settings);
}
