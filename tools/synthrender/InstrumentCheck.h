#pragma once

#include "tidewell/PluginFormat.h"
#include "tools/scan/BundleClasses.h"

#include <string>

/// Tells whether the plug-in synthcell loaded is an instrument, so that an
/// effect given by mistake does not render a silent file as if all went well.
class InstrumentCheck {
public:
    /// Why the plug-in at `pluginPath` is no instrument; empty when it is one
    /// or when that cannot be told. A VST2 plug-in tells it by the flags in
    /// synthcell's load line (`hostLog`, its standard output), a VST3 bundle
    /// by the sub-categories in its module info.
    static std::string notAnInstrument(
        const std::string& pluginPath, tidewell::PluginFormat format, const std::string& hostLog);

    /// Why the class `chosen` of a VST3 bundle, the one synthcell loads when
    /// asked for `choice` (empty: its own choice), is no instrument; empty
    /// when it is one.
    static std::string notAnInstrument(
        const std::string& pluginPath, const BundleClass& chosen, const std::string& choice);

private:
    static std::string vst2Reason(const std::string& pluginPath, const std::string& hostLog);
};
