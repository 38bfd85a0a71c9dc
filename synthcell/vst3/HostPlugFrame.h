#pragma once

#include "synthcell/host/INativeInstrument.h"

#include "pluginterfaces/gui/iplugview.h"

/// The frame handed to an editor view. A resize request makes the host
/// window's client area the requested size and then tells the view its new
/// size. Where the window system needs it (X11) the frame also answers for
/// the host's run loop (HostRunLoop). It lives inside its plug-in record, so
/// it counts no references.
class HostPlugFrame final : public Steinberg::IPlugFrame {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    /// The window the view is attached to; null while none is.
    void setWindow(NativeWindow newWindow) noexcept { window = newWindow; }

private:
    NativeWindow window = nullptr;
};
