#pragma once

#include "synthcell/vst3/HostComponentHandler.h"
#include "synthcell/vst3/HostPlugFrame.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/eventlist.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/processdata.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/// Everything that exists while a VST3 plug-in is loaded. Members are released
/// in reverse order of declaration: the view first, the module last; the frame,
/// the component handler and the host context outlive every plug-in object
/// that may hold them.
struct LoadedVst3Plugin {
    static constexpr int kPitches = 128;
    static constexpr int kControllers = 128;

    HostPlugFrame plugFrame;
    HostComponentHandler componentHandler;
    /// The SDK's host application counts no references (its release does
    /// nothing), so it is owned here rather than through a smart interface pointer.
    std::unique_ptr<Steinberg::Vst::HostApplication> hostContext;

    VST3::Hosting::Module::Ptr module;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::Vst::HostProcessData processData;
    Steinberg::IPtr<Steinberg::Vst::EventList> inputEvents;
    Steinberg::IPtr<Steinberg::Vst::ParameterChanges> inputParameterChanges;
    /// The fixed context of blocks without a transport, and the context of
    /// a block with one.
    Steinberg::Vst::ProcessContext processContext {};
    Steinberg::Vst::ProcessContext transportContext {};
    Steinberg::IPtr<Steinberg::IPlugView> view;

    std::int32_t outputChannels = 2;
    bool singleComponent = false;

    /// Which start steps have been taken, so that unloading undoes exactly those
    /// (also after a load that failed half-way).
    struct Started {
        bool componentInitialized = false;
        bool controllerInitialized = false;
        bool connected = false;
        bool prepared = false;
        bool active = false;
        bool processing = false;
    } started;

    std::int32_t nextNoteId = 1;
    std::array<std::vector<std::int32_t>, kPitches> noteIds;
    std::array<bool, kControllers> fallbackSearched {};
    std::array<bool, kControllers> controllerLogged {};
    std::array<std::int32_t, kControllers> fallbackParameter {};
};
