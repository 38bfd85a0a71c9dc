#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <cstring>

namespace testplugins {

/// The factory of a test module that holds one audio class, `Plugin`: a
/// component that is its own processor and controller, reference counted
/// from 1. One static factory lives as long as the module.
template <typename Plugin> class OneClassFactory : public Steinberg::IPluginFactory {
public:
    OneClassFactory(const Steinberg::TUID id, const char* name) noexcept
        : name(name)
    {
        std::memcpy(classId, id, sizeof classId);
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override
    {
        *info = Steinberg::PFactoryInfo("Tidewell tests", "", "", Steinberg::PFactoryInfo::kNoFlags);
        return Steinberg::kResultOk;
    }
    Steinberg::int32 PLUGIN_API countClasses() override { return 1; }
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override
    {
        using namespace Steinberg;
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo(classId, PClassInfo::kManyInstances, kVstAudioEffectClass, name);
        return kResultOk;
    }
    Steinberg::tresult PLUGIN_API createInstance(
        Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj) override
    {
        using namespace Steinberg;
        *obj = nullptr;
        if (!FUnknownPrivate::iidEqual(cid, classId))
            return kNoInterface;
        auto* plugin = new Plugin(); // reference counted: released below or by the host
        tresult result = plugin->queryInterface(iid, obj);
        plugin->release();
        return result;
    }

private:
    Steinberg::TUID classId;
    const char* name;
};

} // namespace testplugins
