#pragma once

#include <string>

/// Says why a plug-in does not load, in the words that every program and
/// tool uses (platform/DynamicLibrary.h): the file is missing; it is there
/// but a library it needs is missing; it is not a plug-in of its format; or
/// the system's text. Asked after a loader (JUCE's, the VST 3 SDK's) failed;
/// it loads the plug-in's library once more itself to find out.
class PluginLoadCheck {
public:
    /// For the VST3 bundle or file at `path` (UTF-8). Empty when the library
    /// loads and exports GetPluginFactory: the failure is then the plug-in's own.
    static std::string vst3(const std::string& path);

    /// For the VST2 library at `path`. Empty when it loads and exports
    /// VSTPluginMain or main.
    static std::string vst2(const std::string& path);
};
