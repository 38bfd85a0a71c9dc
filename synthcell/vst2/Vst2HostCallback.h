#pragma once

#include "synthcell/vst2/Vst2Interface.h"

class Vst2Instrument;

/// Marks `instrument` as the one whose entry point runs on this thread, so
/// that a plug-in calling back before its effect is known still finds its
/// host; null clears the mark.
void setLoadingInstrument(Vst2Instrument* instrument) noexcept;

/// The host callback handed to every VST2 entry point.
vst2::VstIntPtr audioMasterCallback(
    vst2::AEffect* effect, std::int32_t opcode, std::int32_t index, vst2::VstIntPtr value, void* ptr, float opt);
