#include "tools/scan/Vst3FactoryClasses.h"

#include "platform/DynamicLibrary.h"

#include <juce_core/juce_core.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <public.sdk/source/vst/utility/uid.h>

#include <cstring>
#include <memory>

namespace {

constexpr const char* kAudioModuleClass = "Audio Module Class";

using ModuleEntry = bool (*)(void*);
using InitDll = bool (*)();
using ModuleExit = bool (*)();
using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*)();

/// The library of a bundle: the bundle itself when it is a file, else the
/// first file named like the bundle in one of its Contents folders that loads
/// here (a bundle may carry builds for other systems beside this one's).
std::unique_ptr<platform::DynamicLibrary> openLibrary(const std::string& bundlePath)
{
    const juce::File bundle(juce::String::fromUTF8(bundlePath.c_str()));
    std::string error;
    if (bundle.existsAsFile())
        return platform::DynamicLibrary::open(bundlePath, error);
    const juce::String stem = bundle.getFileNameWithoutExtension();
    juce::Array<juce::File> folders
        = bundle.getChildFile("Contents").findChildFiles(juce::File::findDirectories, false);
    folders.sort();
    for (const juce::File& folder : folders) {
        for (const char* extension : { ".so", ".vst3" }) {
            const juce::File library = folder.getChildFile(stem + extension);
            if (!library.existsAsFile())
                continue;
            if (auto opened = platform::DynamicLibrary::open(library.getFullPathName().toStdString(), error))
                return opened;
        }
    }
    return nullptr;
}

} // namespace

// The factory is the plug-in's object: its library keeps type information of
// its own, which the sanitizer's virtual-call check would take for a wrong type.
__attribute__((no_sanitize("vptr"))) std::vector<std::string> Vst3FactoryClasses::read(const std::string& bundlePath)
{
    std::vector<std::string> ids;
    auto library = openLibrary(bundlePath);
    if (library == nullptr)
        return ids;
    // The module's own start and end calls, where the system has them.
    auto moduleEntry = reinterpret_cast<ModuleEntry>(library->symbol("ModuleEntry"));
    auto initDll = reinterpret_cast<InitDll>(library->symbol("InitDll"));
    auto moduleExit = reinterpret_cast<ModuleExit>(library->symbol("ModuleExit"));
    auto exitDll = reinterpret_cast<ModuleExit>(library->symbol("ExitDll"));
    if ((moduleEntry != nullptr && !moduleEntry(library->nativeHandle())) || (initDll != nullptr && !initDll()))
        return ids;
    auto getFactory = reinterpret_cast<GetFactory>(library->symbol("GetPluginFactory"));
    if (Steinberg::IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr) {
        const Steinberg::int32 count = factory->countClasses();
        for (Steinberg::int32 i = 0; i < count; ++i) {
            Steinberg::PClassInfo info {};
            if (factory->getClassInfo(i, &info) != Steinberg::kResultOk)
                continue;
            if (std::strncmp(info.category, kAudioModuleClass, sizeof info.category) == 0)
                ids.push_back(VST3::UID::fromTUID(info.cid).toString());
        }
        factory->release();
    }
    if (moduleExit != nullptr)
        moduleExit();
    if (exitDll != nullptr)
        exitDll();
    return ids;
}
