#pragma once

#include "synthcell/vst2/Vst2Interface.h"

#include <map>
#include <mutex>

class Vst2Instrument;

/// Which instrument owns which effect, for callbacks that a plug-in makes
/// from any of its threads. One mutex guards the map.
class EffectRegistry {
public:
    void enter(vst2::AEffect* effect, Vst2Instrument* instrument);
    void remove(vst2::AEffect* effect);
    /// The instrument of `effect`, or null when it is not entered.
    Vst2Instrument* find(vst2::AEffect* effect) const;

private:
    mutable std::mutex mutex;
    std::map<vst2::AEffect*, Vst2Instrument*> instruments;
};

/// The registry of the process.
EffectRegistry& effectRegistry();
