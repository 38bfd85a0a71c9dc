#include "synthcell/vst3/HostRunLoop.h"

#include "platform/EventSources.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace Steinberg;
using Steinberg::Linux::FileDescriptor;
using Steinberg::Linux::IEventHandler;
using Steinberg::Linux::ITimerHandler;

namespace {

// One handler as the main loop serves it. The handler is held (one
// reference) while it is registered.
struct Registration {
    platform::EventSourceId source = 0;
    FileDescriptor descriptor = -1;
    IPtr<IEventHandler> eventHandler;
    IPtr<ITimerHandler> timerHandler;
};

// IRunLoop on top of the platform's event sources. It lives as long as the
// process, so a view may keep the pointer it was given; it counts no references.
class X11RunLoop final : public Linux::IRunLoop {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        if (object == nullptr)
            return kInvalidArgument;
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *object = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor descriptor) override
    {
        if (handler == nullptr || descriptor < 0)
            return kInvalidArgument;
        auto registration = std::make_unique<Registration>();
        registration->descriptor = descriptor;
        registration->eventHandler = handler;
        registration->source = platform::watchDescriptor(descriptor, &X11RunLoop::descriptorReady, registration.get());
        return keep(std::move(registration));
    }

    tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) override
    {
        return drop([handler](const Registration& r) { return handler != nullptr && r.eventHandler == handler; });
    }

    tresult PLUGIN_API registerTimer(ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        auto registration = std::make_unique<Registration>();
        registration->timerHandler = handler;
        auto period = static_cast<std::uint32_t>(std::min<Linux::TimerInterval>(milliseconds, 0xffffffffu));
        registration->source = platform::startTimer(period, &X11RunLoop::timerDue, registration.get());
        return keep(std::move(registration));
    }

    tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) override
    {
        return drop([handler](const Registration& r) { return handler != nullptr && r.timerHandler == handler; });
    }

    void forgetAll() noexcept
    {
        drop([](const Registration&) { return true; });
    }

    std::size_t count() const noexcept { return registrations.size(); }

private:
    tresult keep(std::unique_ptr<Registration> registration)
    {
        if (registration->source == 0)
            return kResultFalse;
        registrations.push_back(std::move(registration));
        return kResultTrue;
    }

    // The dropped registrations are destroyed only once the list is whole
    // again: releasing a handler may run its destructor, which may call back.
    template <typename Match> tresult drop(Match match)
    {
        std::vector<std::unique_ptr<Registration>> dropped;
        for (auto& registration : registrations) {
            if (!match(*registration))
                continue;
            platform::removeEventSource(registration->source);
            dropped.push_back(std::move(registration));
        }
        std::erase(registrations, nullptr);
        return dropped.empty() ? kInvalidArgument : kResultTrue;
    }

    // A handler may unregister itself while it runs, which destroys its
    // registration: everything needed is copied first, and the handler is
    // held until it returns.
    static void descriptorReady(void* context)
    {
        auto* registration = static_cast<Registration*>(context);
        FileDescriptor descriptor = registration->descriptor;
        IPtr<IEventHandler> handler = registration->eventHandler;
        handler->onFDIsSet(descriptor);
    }

    static void timerDue(void* context)
    {
        IPtr<ITimerHandler> handler = static_cast<Registration*>(context)->timerHandler;
        handler->onTimer();
    }

    std::vector<std::unique_ptr<Registration>> registrations;
};

X11RunLoop& runLoop()
{
    static X11RunLoop instance;
    return instance;
}

} // namespace

bool HostRunLoop::answer(const TUID iid, void** object) noexcept
{
    if (object == nullptr || !FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
        return false;
    *object = static_cast<Linux::IRunLoop*>(&runLoop());
    return true;
}

void HostRunLoop::forgetAll() noexcept { runLoop().forgetAll(); }

std::size_t HostRunLoop::registrations() noexcept { return runLoop().count(); }
