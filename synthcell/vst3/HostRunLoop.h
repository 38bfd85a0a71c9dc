#pragma once

#include "pluginterfaces/base/funknown.h"

#include <cstddef>

/// The run loop that editor views find through their plug frame where the
/// window system gives them no event loop of their own (X11): the descriptors
/// and timers they register are served by the host's main loop
/// (platform/EventSources.h). Where editors get their events from the
/// thread's message queue (Windows) the frame offers no run loop.
/// One for the process; main thread only.
class HostRunLoop {
public:
    HostRunLoop() = delete;

    /// Answers a frame's query for an interface: true, with `object` set to
    /// the run loop, when `iid` asks for it and this system has one.
    static bool answer(const Steinberg::TUID iid, void** object) noexcept;

    /// Drops the descriptor watches and timers still registered and releases
    /// their handlers. Called before a plug-in's module is unloaded: the
    /// handlers are its code (a synthcell process hosts one plug-in, so all
    /// of them are).
    static void forgetAll() noexcept;

    /// Descriptor watches and timers registered now.
    static std::size_t registrations() noexcept;
};
