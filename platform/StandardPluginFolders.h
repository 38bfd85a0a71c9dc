#pragma once

#include <string>
#include <vector>

namespace platform {

/// The system's standard VST3 folders: ~/.vst3, /usr/lib/vst3 and
/// /usr/local/lib/vst3 (on Windows %COMMONPROGRAMFILES%\VST3).
std::vector<std::string> standardVst3Folders();

/// The system's standard VST2 folders: ~/.vst, /usr/lib/vst and
/// /usr/local/lib/vst (on Windows %PROGRAMFILES%\VSTPlugins and
/// %PROGRAMFILES%\Steinberg\VstPlugins).
std::vector<std::string> standardVst2Folders();

} // namespace platform
