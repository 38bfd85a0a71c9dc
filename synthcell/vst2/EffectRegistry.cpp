/*
 * Maps effects to their instruments under one lock. The lock covers the lookup, not the use of the
 * pointer found, so an instrument must remove its effect before it dies.
 */
#include "synthcell/vst2/EffectRegistry.h"

void EffectRegistry::enter(vst2::AEffect* effect, Vst2Instrument* instrument)
{
    std::lock_guard lock(mutex);
    instruments[effect] = instrument;
}

void EffectRegistry::remove(vst2::AEffect* effect)
{
    std::lock_guard lock(mutex);
    instruments.erase(effect);
}

Vst2Instrument* EffectRegistry::find(vst2::AEffect* effect) const
{
    std::lock_guard lock(mutex);
    auto found = instruments.find(effect);
    return found != instruments.end() ? found->second : nullptr;
}

EffectRegistry& effectRegistry()
{
    static EffectRegistry registry;
    return registry;
}
